// qxframecompare REFERENCE.png OTHER.png: compares two frames by the rule of picture_compare.h
// (the renderer paths' tests use it, and so can a browser's frames). Prints one line; exit
// status 0 within the rule, 1 outside it, 2 when a file cannot be read.
#include <cstdio>

#include "picture_compare.h"
#include "test_media.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qxframecompare REFERENCE.png OTHER.png\n");
        return 2;
    }
    const Picture reference = pngRead(argv[1]);
    const Picture other = pngRead(argv[2]);
    if (reference.width == 0 || other.width == 0) {
        std::fprintf(stderr, "qxframecompare: cannot read %s\n", reference.width == 0 ? argv[1] : argv[2]);
        return 2;
    }
    const PictureDifference d = pictureCompare(reference, other);
    std::printf("%s\n", pictureDifferenceText(d).c_str());
    return pictureDifferenceAcceptable(d) ? 0 : 1;
}
