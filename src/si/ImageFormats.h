// Start-up registration of the picture formats of the image library.
#pragma once

namespace quill {

// Registers one instance of every format (bmp, gim, png, psd, tga, tm2) with
// ImageFileFormatProvider. Called once at start-up, before any thread starts; calling it again
// replaces the instances with fresh ones. Registration is an explicit call rather than static
// objects so that it never depends on the order in which translation units are initialised.
void registerImageFormats();

}  // namespace quill
