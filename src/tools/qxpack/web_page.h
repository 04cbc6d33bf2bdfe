// The page `qxpack web` writes as index.html (web/index.html, embedded by the build): the
// start button, the loading and error messages, the canvas at the demo's shape, the audio
// clock and the ?time=T test entry. Its one placeholder, QX_DEMO_CONFIG, becomes a JavaScript
// object: {"package": NAME.dpk, "music": NAME or "", "aspect": "4:3" | "16:9" | "16:10"}.
#pragma once

namespace qx {

extern const unsigned char kWebPageHtml[];   // the page's UTF-8 bytes
extern const unsigned int kWebPageHtmlSize;  // their count

}   // namespace qx
