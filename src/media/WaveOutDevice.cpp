/*
 * Defines the device factory pointer, which is null until start-up code fills it.
 */
#include "media/WaveOutDevice.h"

TWaveOutDeviceFactory WaveOutDeviceFactory = nullptr;
