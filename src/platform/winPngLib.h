// The built-in image-library plug-in over libpng, registered as "zvPngLib.dll": it reads PNG
// pictures of any colour type and depth and hands them out as R8G8B8 rows, or A8R8G8B8 rows when
// the picture has alpha or a transparent colour.
#pragma once

namespace win::plugin {

void InitPngLib();
void DonePngLib();

} // namespace win::plugin
