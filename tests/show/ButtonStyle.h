// A button style folder for the tests of buttons and slides.
#pragma once

#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"

#include <filesystem>
#include <string>

// A nine-part style over one 30 x 30 picture: 10-pixel corners and edges around a 10-pixel centre.
inline std::string NinePartStyle(const std::string& picture) {
    std::string text;
    for (const char* state : {"NormalState", "HoverState", "ClickState"}) {
        const std::string p = picture;
        text += std::string("[") + state + "]\nLeftTop=" + p + ",0,0,10,10\nTop=" + p + ",10,0,20,10\nRightTop=" + p +
                ",20,0,30,10\nRight=" + p + ",20,10,30,20\nRightBottom=" + p + ",20,20,30,30\nBottom=" + p +
                ",10,20,20,30\nLeftBottom=" + p + ",0,20,10,30\nLeft=" + p + ",0,10,10,20\nCenter=" + p +
                ",10,10,20,20\n";
    }
    return text + "[TextParams]\nColor=#FFFF00\nBtnOffset=20\nBtnMinWidth=150\n";
}

// The style folder name (btn.ini and face.bmp) under dir.
inline void WriteButtonStyle(const TempDir& dir, const std::string& name) {
    std::filesystem::create_directories(dir.path(name));
    dir.write(name + "/btn.ini", NinePartStyle(name + "\\face.bmp"));
    dir.write(name + "/face.bmp", MakeBmp24(30, 30, [](int32_t x, int32_t y) {
                  return BmpPixel{uint8_t(x * 8), uint8_t(y * 8), 128};
              }));
}
