// Writes LittleCMS's built-in sRGB profile to each file named on the command line.
#include <lcms2.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: srgbprofile output.icm...\n");
        return 2;
    }
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (!profile)
        return 1;
    int result = 0;
    for (int i = 1; i < argc; ++i)
        if (!cmsSaveProfileToFile(profile, argv[i])) {
            std::fprintf(stderr, "srgbprofile: cannot write %s\n", argv[i]);
            result = 1;
        }
    cmsCloseProfile(profile);
    return result;
}
