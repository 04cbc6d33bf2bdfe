// The five launcher images as BMP files, compiled into the program. The build embeds the BMP
// files of this directory (drawn by scripts/make_launcher_images.py) as these arrays.
#pragma once

namespace qx {

extern const unsigned char kLauncherBackgroundBmp[];        // background.bmp
extern const unsigned int kLauncherBackgroundBmpSize;       // its bytes
extern const unsigned char kLauncherResolutionFrameBmp[];   // resolution_frame.bmp
extern const unsigned int kLauncherResolutionFrameBmpSize;
extern const unsigned char kLauncherAspectFrameBmp[];   // aspect_frame.bmp
extern const unsigned int kLauncherAspectFrameBmpSize;
extern const unsigned char kLauncherTickBmp[];   // tick.bmp
extern const unsigned int kLauncherTickBmpSize;
extern const unsigned char kLauncherPressedButtonBmp[];   // pressed_button.bmp
extern const unsigned int kLauncherPressedButtonBmpSize;

}   // namespace qx
