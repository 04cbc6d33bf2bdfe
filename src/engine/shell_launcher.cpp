// Launcher window: resolution, aspect and four switches picked with the mouse, then Start.
// The poll logic (launcherStep) is separate from SDL so it can be driven by tests.
#include <SDL.h>

#include <initializer_list>

#include "assets/launcher_images.h"
#include "log.h"
#include "shell.h"
#include "shell_launcher.h"

namespace qx {
namespace {

// A row of a selection column: where its frame is drawn and which mouse rows pick it.
struct LauncherRow {
    int frame_y;    // top of the selection frame
    int mouse_lo;   // first mouse y of the row
    int mouse_hi;   // last mouse y of the row (inclusive)
};

// In the order of kResolutions, as the row index is stored as the resolution. The mouse ranges
// join without gaps from y 18 to 373, so y 36 picks row 0 and y 37 row 1, even where a frame's top
// lies a few pixels off its range.
const LauncherRow kResolutionRows[kResolutionCount] = {
    {17, 18, 36},    {40, 37, 59},    {62, 60, 83},    {85, 84, 104},   {107, 105, 127}, {129, 128, 150},
    {152, 151, 172}, {174, 173, 195}, {197, 196, 217}, {219, 218, 239}, {242, 240, 262}, {264, 263, 285},
    {287, 286, 307}, {309, 308, 329}, {331, 330, 353}, {354, 354, 373},
};
// In the order of kAspects. The ranges end at y 84; further down the column rowAt gives -1, which
// is how launcherStep gets to the Start button.
const LauncherRow kAspectRows[kAspectCount] = {{17, 19, 38}, {39, 39, 61}, {62, 62, 84}};

// Check boxes: tick drawing row and the mouse rows that toggle the switch.
const LauncherRow kSwitchRows[4] = {{293, 293, 305}, {315, 315, 325}, {337, 338, 349}, {360, 361, 372}};

// Hit areas (inclusive).
constexpr int kResolutionX0 = 16, kResolutionX1 = 125, kResolutionY0 = 18;
// The Start button shares this x range with the aspect column; only y tells them apart.
constexpr int kAspectX0 = 195, kAspectX1 = 252, kAspectY0 = 19;
constexpr int kStartY0 = 165, kStartY1 = 206;
constexpr int kBoxX0 = 157, kBoxX1 = 169;

// Drawing positions.
constexpr int kResolutionFrameX = 21;
constexpr int kAspectFrameX = 194;
constexpr int kTickX = 157;
constexpr int kPressedX = 188, kPressedY = 163;

// Milliseconds slept between polls. A held button is therefore seen many times during one press,
// which is why LauncherState has latches.
constexpr int kPollMs = 30;

// Both ends of a range count, and the first row containing y wins. In the aspect table y 61 gives
// 1, y 62 gives 2 and y 100 gives -1.
int rowAt(const LauncherRow* rows, int count, int y) {
    for (int i = 0; i < count; ++i)
        if (y >= rows[i].mouse_lo && y <= rows[i].mouse_hi) return i;
    return -1;
}

// The switches in check-box order.
int LaunchOptions::*const kSwitchFields[4] = {&LaunchOptions::fullscreen, &LaunchOptions::antialiasing,
                                              &LaunchOptions::music, &LaunchOptions::vbo};

// The five decoded images.
struct LauncherImages {
    // This image and resolution_frame are required by runLauncher; the other three may be null and
    // are then simply not drawn.
    SDL_Surface* background;
    SDL_Surface* resolution_frame;
    SDL_Surface* aspect_frame;
    SDL_Surface* tick;
    SDL_Surface* pressed;
};

// The 1 makes SDL close the memory stream itself, even when decoding fails. The result is null on
// failure; otherwise the caller owns the surface, which launcherEnd frees.
SDL_Surface* decodeBmp(const unsigned char* data, int size) {
    return SDL_LoadBMP_RW(SDL_RWFromConstMem(data, size), 1);
}

// The launcher's result, once its images are released (SDL_FreeSurface takes null).
LauncherResult launcherEnd(LauncherImages* images, LauncherResult result) {
    for (SDL_Surface* image :
         {images->background, images->resolution_frame, images->aspect_frame, images->tick, images->pressed})
        SDL_FreeSurface(image);
    return result;
}

// A null image is skipped, so a missing optional picture costs only its own drawing. SDL ignores
// the rectangle's width and height for the destination and may write the clipped area back into
// it, hence the local copy.
void blitAt(SDL_Surface* image, SDL_Surface* screen, int x, int y) {
    if (!image) return;
    SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(image, nullptr, screen, &at);
}

// Paints the whole window again from back to front: the background would cover frames, ticks and
// the pressed button if it came later. The final update with all zeros means the entire screen.
void launcherDraw(const LauncherImages& images, const LauncherState& state, bool show_pressed, SDL_Surface* screen) {
    SDL_FillRect(screen, nullptr, 0);
    blitAt(images.background, screen, 0, 0);
    blitAt(images.resolution_frame, screen, kResolutionFrameX, launcherResolutionFrameY(state.options.resolution));
    blitAt(images.aspect_frame, screen, kAspectFrameX, launcherAspectFrameY(state.options.aspect));
    for (int i = 0; i < 4; ++i)
        if (state.options.*kSwitchFields[i] == kSwitchOn) blitAt(images.tick, screen, kTickX, launcherTickY(i));
    if (show_pressed) blitAt(images.pressed, screen, kPressedX, kPressedY);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

// One step of the launcher at a mouse position, drawn when something visible changed; true
// when it starts the demo.
bool launcherPoll(LauncherState* state, int x, int y, bool down, const LauncherImages& images, SDL_Surface* screen) {
    // The pressed picture needs both the latch and the mouse on Start: dragging off the button
    // while holding shows it released, though the latch stays armed, and dragging back shows it
    // pressed again.
    switch (launcherStep(state, x, y, down)) {
        case kLauncherStart: return true;
        case kLauncherRedraw: launcherDraw(images, *state, state->start_latch && launcherOnStart(x, y), screen); break;
        case kLauncherIdle: break;
    }
    return false;
}

}   // namespace

const Resolution kResolutions[kResolutionCount] = {
    {320, 240},  {400, 300},   {512, 384},  {640, 480},   {800, 600},  {1024, 768},  {1280, 720},  {1280, 800},
    {1280, 960}, {1280, 1024}, {1366, 768}, {1400, 1050}, {1440, 900}, {1600, 1200}, {1680, 1050}, {1920, 1080},
};
const float kAspects[kAspectCount] = {4.0f / 3.0f, 16.0f / 9.0f, 1.6f};

// The values follow the field order of LaunchOptions, so a field added or moved there must be
// matched here.
LaunchOptions launchOptionsDefaults() { return LaunchOptions{5, 0, 1, 1, 1, 1, 0}; }

int launcherResolutionRow(int y) { return rowAt(kResolutionRows, kResolutionCount, y); }
int launcherAspectRow(int y) { return rowAt(kAspectRows, kAspectCount, y); }
bool launcherOnStart(int x, int y) { return x >= kAspectX0 && x <= kAspectX1 && y >= kStartY0 && y <= kStartY1; }
// The index is not checked: resolution must be 0..15, and likewise aspect 0..2 and switch_index
// 0..3 in the two functions below.
int launcherResolutionFrameY(int resolution) { return kResolutionRows[resolution].frame_y; }
int launcherAspectFrameY(int aspect) { return kAspectRows[aspect].frame_y; }
int launcherTickY(int switch_index) { return kSwitchRows[switch_index].frame_y; }

LauncherState launcherStateInitial() { return launcherStateFrom(launchOptionsDefaults()); }

// The empty initialiser clears the latches and pressed flags. The drawn values equal the options,
// so the first poll reports no change; the caller has to draw the window once itself, as
// runLauncher does.
LauncherState launcherStateFrom(const LaunchOptions& options) {
    LauncherState state{};
    state.options = options;
    state.drawn_resolution = state.options.resolution;
    state.drawn_aspect = state.options.aspect;
    return state;
}

LauncherAction launcherStep(LauncherState* state, int x, int y, bool button_down) {
    if (!button_down) {
        // Start fires on release, and only if the press was also seen on the button. Pressing
        // elsewhere and releasing here does nothing, because the latch was never set.
        if (state->start_latch && launcherOnStart(x, y)) return kLauncherStart;
        state->start_latch = false;
        state->toggle_latch = false;
        return kLauncherIdle;
    }
    // Hit areas in order; the first that matches wins.
    bool pressed = false;
    bool toggled = false;
    // While the button is held the choice follows the mouse from row to row. Below the last row,
    // from y 374, rowAt gives -1 and the earlier choice stays.
    if (x >= kResolutionX0 && x <= kResolutionX1 && y >= kResolutionY0) {
        const int row = launcherResolutionRow(y);
        if (row >= 0) state->options.resolution = row;
    } else if (x >= kAspectX0 && x <= kAspectX1 && y >= kAspectY0) {
        const int row = launcherAspectRow(y);
        // The aspect rows end at y 84 and the button begins at 165, so the two cannot both match;
        // y 85 to 164 does nothing.
        if (row >= 0) {
            state->options.aspect = row;
        } else if (y >= kStartY0 && y <= kStartY1) {
            state->start_latch = true;
            pressed = true;
        }
    } else if (x >= kBoxX0 && x <= kBoxX1 && !state->toggle_latch) {
        // Reached only while toggle_latch is clear. Without it a held button would flip the switch
        // at every poll; with it, sliding onto another box changes nothing either until a release
        // clears the latch.
        const int box = rowAt(kSwitchRows, 4, y);
        if (box >= 0) {
            int& field = state->options.*kSwitchFields[box];
            // Negation turns 1 into -1 and back. A field holding 0 would never change, so preset
            // options must give the four switches 1 or -1.
            field = -field;
            state->toggle_latch = true;
            toggled = true;
        }
    }
    state->pressed = pressed;
    // Aspect, resolution and the pressed state are compared with the last drawing, so picking the
    // row already chosen draws nothing. A switch has no drawn copy; toggled reports its change in
    // the one poll where it happens.
    if (state->options.aspect == state->drawn_aspect && state->options.resolution == state->drawn_resolution &&
        pressed == state->drawn_pressed && !toggled)
        return kLauncherIdle;
    state->drawn_aspect = state->options.aspect;
    state->drawn_resolution = state->options.resolution;
    state->drawn_pressed = pressed;
    return kLauncherRedraw;
}

LauncherResult runLauncher(const char* caption, LaunchOptions* options) {
    // *options is written only on the paths that return kLauncherResultStart; after quitting or an
    // error the caller's values are unchanged.
    if (!shellVideoInit()) return kLauncherResultNoWindow;
    SDL_Surface* screen = SDL_SetVideoMode(kLauncherWidth, kLauncherHeight, 24, SDL_HWSURFACE);
    if (!screen) {
        logLine("Error: cannot open the launcher window (%s).", SDL_GetError());
        return kLauncherResultNoWindow;
    }
    SDL_WM_SetCaption(caption, caption);

    LauncherImages images;
    images.background = decodeBmp(kLauncherBackgroundBmp, static_cast<int>(kLauncherBackgroundBmpSize));
    images.resolution_frame = decodeBmp(kLauncherResolutionFrameBmp, static_cast<int>(kLauncherResolutionFrameBmpSize));
    images.aspect_frame = decodeBmp(kLauncherAspectFrameBmp, static_cast<int>(kLauncherAspectFrameBmpSize));
    images.tick = decodeBmp(kLauncherTickBmp, static_cast<int>(kLauncherTickBmpSize));
    images.pressed = decodeBmp(kLauncherPressedButtonBmp, static_cast<int>(kLauncherPressedButtonBmpSize));
    // launcherEnd can be called with some images missing, so whatever did load is freed here.
    if (!images.background || !images.resolution_frame) {
        logLineBareLf("error creating surface :-S");
        return launcherEnd(&images, kLauncherResultImageError);
    }
    // Only the frames' green outlines cover the background.
    SDL_SetColorKey(images.resolution_frame, SDL_SRCCOLORKEY, 0);
    // The aspect frame is optional, so it may be null here, unlike the resolution frame checked
    // above.
    if (images.aspect_frame) SDL_SetColorKey(images.aspect_frame, SDL_SRCCOLORKEY, 0);

    LauncherState state = launcherStateFrom(*options);
    launcherDraw(images, state, false, screen);
    // Motion events would only fill the queue: the position comes from the button events
    // themselves and from SDL_GetMouseState below.
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);

    for (;;) {
        if (const uint32_t delay = shellInputTestDelay()) SDL_Delay(delay);
        // The queue first, so that a click shorter than a poll is seen; then the mouse as it is.
        SDL_Event event;
        // Polling also pumps SDL's input, which refreshes the state SDL_GetMouseState returns
        // after the loop.
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT: return launcherEnd(&images, kLauncherResultQuit);
                case SDL_KEYDOWN: {
                    const SDLKey key = event.key.keysym.sym;
                    if (key == SDLK_ESCAPE || shellInputQuitKey(key, event.key.keysym.mod))
                        return launcherEnd(&images, kLauncherResultQuit);
                    if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
                        *options = state.options;
                        return launcherEnd(&images, kLauncherResultStart);
                    }
                    break;
                }
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    // Each event carries its own position, so a quick click works within one pass:
                    // a press at (200, 170) arms the latch and the release there starts the demo,
                    // even if the mouse has since moved on.
                    if (event.button.button == SDL_BUTTON_LEFT &&
                        launcherPoll(&state, event.button.x, event.button.y, event.type == SDL_MOUSEBUTTONDOWN, images,
                                     screen)) {
                        *options = state.options;
                        return launcherEnd(&images, kLauncherResultStart);
                    }
                    break;
                default: break;
            }
        }
        int x = 0, y = 0;
        // A press already handled from the queue is seen again here if still held; toggle_latch
        // keeps that second look from flipping the switch back.
        const bool down = (SDL_GetMouseState(&x, &y) & SDL_BUTTON(1)) != 0;
        if (launcherPoll(&state, x, y, down, images, screen)) {
            *options = state.options;
            return launcherEnd(&images, kLauncherResultStart);
        }
        SDL_Delay(kPollMs);
    }
}

}   // namespace qx
