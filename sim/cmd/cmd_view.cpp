// helmsim view DIR [--scale 1..8] [--seconds S]: a window on the simulated panel of the device
// root DIR, redrawn at the panel's frame rate from its pan offset, with the five front keys
// under it. Keys 1..5 or F1..F5 on the keyboard, or a mouse press on a drawn key, hold a front
// key down while held. On the touch platform, which has no front keys, the left mouse button
// on the panel is a finger on its touchscreen. Beside the panel two lamps show the alarm
// outputs: the buzzer (red, a bell) and output 2 of the I/O board (amber, a 2), dark when off
// and grey without a board. F12 or S saves the panel as a PNG in the current folder. The title
// names the root and the product; while no display runs, a band across the panel says so.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "display/panel_file.h"
#include "display/touch_pipe.h"
#include "sim/board/alarm_watch.h"
#include "sim/cmd/commands.h"
#include "sim/panel/key_action.h"
#include "sim/panel/key_edges.h"
#include "sim/panel/panel_png.h"
#include "sim/panel/panel_sim.h"
#include "sim/panel/touch_action.h"
#include "sim/panel/view_layout.h"
#include "sim/sim_util.h"

namespace {

constexpr SimOption kOptions[] = {
    {"--scale", "1..8",
     "the panel's size in the window (default: the largest that fits a 1366 x 768 screen, 2 "
     "for the keypad unit, 1 for the touch unit)"},
    {"--seconds", "S", "close the window after S seconds"},
};

struct View {
    std::string root;
    uint32_t product = 0;
    bool stopped = false;  // no display runs under the root
    std::string saved;     // the last screenshot, named in the title for a while
    Uint64 saved_at = 0;
    ViewLayout layout{};
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool down[5] = {};    // as the person holds them, drawn
    KeyEdges edges[5];    // as the value files get them
    uint32_t frames = 0;  // the panel's presented frames when last read
    int mouse_key = 0;    // key held by the mouse, 0 for none
    AlarmOutputs alarm;
    // The mouse as a finger on the touch platform's panel, in panel pixels. A drag moves it
    // once per turn of the window's loop, not once per mouse event, so that the display (one
    // sample per frame) does not fall behind.
    bool finger_down = false;
    bool finger_moved = false;
    int32_t finger_x = 0, finger_y = 0;
};

// The window point (x, y) on the panel, clamped to its edges: a drag off the panel slides the
// finger to the edge.
void finger_at(View& v, int32_t x, int32_t y) {
    v.finger_x = std::clamp<int32_t>(x / v.layout.scale, 0, v.layout.panel_w - 1);
    v.finger_y = std::clamp<int32_t>(y / v.layout.scale, 0, v.layout.panel_h - 1);
}

void finger(View& v, bool down) {
    v.finger_down = down;
    v.finger_moved = false;
    touch_action_send(v.root, v.finger_x, v.finger_y, down ? TOUCH_PIPE_PRESSED : 0);
}

void set_key(View& v, int key, bool down) {
    if (key < 1 || key > v.layout.keys || v.down[key - 1] == down) return;
    v.down[key - 1] = down;
    key_edges_push(&v.edges[key - 1], down);
}

void write_key(const View& v, int key, bool down) {
    KeyAction a;
    a.key = key;
    a.verb = down ? KeyVerb::DOWN : KeyVerb::UP;
    key_action_run(v.root, a);
}

// Writes each key's next edge once the display has seen the one before.
void pass_keys(View& v) {
    for (int k = 1; k <= v.layout.keys; ++k) {
        bool down = false;
        if (key_edges_next(&v.edges[k - 1], v.frames, SDL_GetTicks64(), &down))
            write_key(v, k, down);
    }
}

// A 3 x 5 digit for the key captions.
void draw_digit(SDL_Renderer* r, int digit, int x, int y, int dot) {
    // One string per digit, its 15 cells stored row by row from the top. The digit must be 1..5,
    // because digit - 1 is the index with no check.
    static constexpr const char* kGlyphs[5] = {"010110010010111", "111001111100111",
                                               "111001111001111", "101101111001001",
                                               "111100111001111"};
    const char* g = kGlyphs[digit - 1];
    for (int i = 0; i < 15; ++i) {
        if (g[i] != '1') continue;
        // The remainder gives the column and the quotient the row: cell 7 is column 1, row 2,
        // drawn at x + dot, y + 2 * dot.
        const SDL_Rect px{x + (i % 3) * dot, y + (i / 3) * dot, dot, dot};
        SDL_RenderFillRect(r, &px);
    }
}

// A 5 x 5 bell for the buzzer lamp.
void draw_bell(SDL_Renderer* r, int x, int y, int dot) {
    static constexpr const char* kBell = "00100011100111001111100100";
    for (int i = 0; i < 25; ++i) {
        if (kBell[i] != '1') continue;
        const SDL_Rect px{x + (i % 5) * dot, y + (i / 5) * dot, dot, dot};
        SDL_RenderFillRect(r, &px);
    }
}

// A positive state lights the lamp in the given colour, 0 draws it dark, and a negative one draws
// it grey. The draw colour is left at the outline's, so callers set their own before drawing a
// symbol.
void draw_lamp(SDL_Renderer* r, const ViewRect& k, int state, SDL_Color on) {
    const SDL_Rect rect{k.x, k.y, k.w, k.h};
    if (state > 0) {
        SDL_SetRenderDrawColor(r, on.r, on.g, on.b, 255);
    } else if (state == 0) {
        SDL_SetRenderDrawColor(r, 40, 44, 52, 255);
    } else {
        SDL_SetRenderDrawColor(r, 90, 90, 90, 255);
    }
    SDL_RenderFillRect(r, &rect);
    SDL_SetRenderDrawColor(r, 10, 12, 16, 255);
    SDL_RenderDrawRect(r, &rect);
}

void draw_alarm(View& v) {
    const int dot = 2 * v.layout.scale;
    const ViewRect& b = v.layout.buzzer;
    // The buzzer is reduced to 1 or 0, so its lamp never turns grey. output2 is passed through
    // below as it is, and a negative value there gives the grey lamp.
    draw_lamp(v.renderer, b, v.alarm.buzzer ? 1 : 0, {230, 30, 30, 255});
    SDL_SetRenderDrawColor(v.renderer, 10, 12, 16, 255);
    // Half the symbol's size is taken off the centre of the lamp. At scale 2 a dot is 4 pixels and
    // the bell 20, so it starts 10 pixels left of and above the centre; the 3-dot-wide digit below
    // starts 6 pixels left.
    draw_bell(v.renderer, b.x + b.w / 2 - 5 * dot / 2, b.y + b.h / 2 - 5 * dot / 2, dot);
    const ViewRect& o = v.layout.output2;
    draw_lamp(v.renderer, o, v.alarm.output2, {255, 160, 30, 255});
    SDL_SetRenderDrawColor(v.renderer, 10, 12, 16, 255);
    draw_digit(v.renderer, 2, o.x + o.w / 2 - 3 * dot / 2, o.y + o.h / 2 - 5 * dot / 2, dot);
}

// A 5 x 7 capital for the stopped band.
void draw_letter(SDL_Renderer* r, char c, int x, int y, int dot) {
    static constexpr struct {
        char c;
        const char* rows;  // 7 rows of 5
    } kLetters[] = {
        {'A', "01110100011000111111100011000110001"}, {'D', "11110100011000110001100011000111110"},
        {'E', "11111100001000011110100001000011111"}, {'I', "01110001000010000100001000010001110"},
        {'L', "10000100001000010000100001000011111"}, {'O', "01110100011000110001100011000101110"},
        {'P', "11110100011000111110100001000010000"}, {'S', "01111100001000001110000010000111110"},
        {'T', "11111001000010000100001000010000100"}, {'Y', "10001100010101000100001000010000100"},
    };
    for (const auto& l : kLetters) {
        if (l.c != c) continue;
        for (int i = 0; i < 35; ++i) {
            if (l.rows[i] != '1') continue;
            const SDL_Rect px{x + (i % 5) * dot, y + (i / 5) * dot, dot, dot};
            SDL_RenderFillRect(r, &px);
        }
    }
}

// The panel dimmed and a red band across it: what the window shows is the last picture of a
// display that has stopped.
void draw_stopped(View& v) {
    const ViewLayout& l = v.layout;
    SDL_SetRenderDrawBlendMode(v.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 120);
    const SDL_Rect panel{0, 0, l.panel_w * l.scale, l.panel_h * l.scale};
    SDL_RenderFillRect(v.renderer, &panel);
    SDL_SetRenderDrawBlendMode(v.renderer, SDL_BLENDMODE_NONE);
    const SDL_Rect band{l.stopped.x, l.stopped.y, l.stopped.w, l.stopped.h};
    SDL_SetRenderDrawColor(v.renderer, 200, 24, 24, 255);
    SDL_RenderFillRect(v.renderer, &band);
    static constexpr char kText[] = "DISPLAY STOPPED";
    const int dot = 3 * l.scale;
    const int width = static_cast<int>(sizeof kText - 1) * 6 * dot - dot;
    int x = band.x + (band.w - width) / 2;
    const int y = band.y + (band.h - 7 * dot) / 2;
    SDL_SetRenderDrawColor(v.renderer, 255, 255, 255, 255);
    for (const char* c = kText; *c != '\0'; ++c, x += 6 * dot)
        draw_letter(v.renderer, *c, x, y, dot);
}

void draw(View& v, const PanelPicture& pic) {
    SDL_SetRenderDrawColor(v.renderer, 24, 28, 34, 255);
    SDL_RenderClear(v.renderer);
    if (!pic.pixels.empty()) {
        SDL_UpdateTexture(v.texture, nullptr, pic.pixels.data(), static_cast<int>(pic.width * 2));
        const SDL_Rect dst{0, 0, v.layout.panel_w * v.layout.scale,
                           v.layout.panel_h * v.layout.scale};
        SDL_RenderCopy(v.renderer, v.texture, nullptr, &dst);
    }
    for (int i = 0; i < v.layout.keys; ++i) {
        const ViewRect& k = v.layout.key[i];
        const SDL_Rect r{k.x, k.y, k.w, k.h};
        if (v.down[i]) {
            SDL_SetRenderDrawColor(v.renderer, 255, 210, 31, 255);
        } else {
            SDL_SetRenderDrawColor(v.renderer, 70, 80, 92, 255);
        }
        SDL_RenderFillRect(v.renderer, &r);
        SDL_SetRenderDrawColor(v.renderer, 10, 12, 16, 255);
        SDL_RenderDrawRect(v.renderer, &r);
        const int dot = 2 * v.layout.scale;
        draw_digit(v.renderer, i + 1, k.x + k.w / 2 - 3 * dot / 2, k.y + k.h / 2 - 5 * dot / 2,
                   dot);
    }
    draw_alarm(v);
    if (v.stopped) draw_stopped(v);
    SDL_RenderPresent(v.renderer);
}

bool open_window(View& v, const PanelPicture& pic, int scale) {
    v.layout =
        view_layout(static_cast<int32_t>(pic.width), static_cast<int32_t>(pic.height), scale);
    v.window =
        SDL_CreateWindow(view_title(v.root, v.product, v.stopped).c_str(), SDL_WINDOWPOS_UNDEFINED,
                         SDL_WINDOWPOS_UNDEFINED, v.layout.window_w, v.layout.window_h, 0);
    if (v.window == nullptr) return false;
    v.renderer = SDL_CreateRenderer(v.window, -1, 0);
    if (v.renderer == nullptr) return false;
    v.texture = SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                  static_cast<int>(pic.width), static_cast<int>(pic.height));
    return v.texture != nullptr;
}

// The panel as the display shows it, not the window, into a file of the current folder named
// by the time, so that one press never overwrites an earlier picture.
void save_shot(View& v, const PanelPicture& pic) {
    const time_t now = std::time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char stem[64];
    std::strftime(stem, sizeof stem, "helmsim-%Y%m%d-%H%M%S", &t);
    std::string name = std::string(stem) + ".png";
    for (int n = 2; access(name.c_str(), F_OK) == 0; ++n)
        name = std::string(stem) + "-" + std::to_string(n) + ".png";
    if (pic.pixels.empty() || !panel_png_write(name.c_str(), pic)) {
        std::fprintf(stderr, "helmsim view: cannot save %s\n", name.c_str());
        return;
    }
    std::printf("helmsim view: saved %s\n", name.c_str());
    std::fflush(stdout);
    v.saved = name;
    v.saved_at = SDL_GetTicks64();
}

void set_title(View& v) {
    std::string title = view_title(v.root, v.product, v.stopped);
    if (!v.saved.empty()) title += " - saved " + v.saved;
    SDL_SetWindowTitle(v.window, title.c_str());
}

void handle(View& v, const SDL_Event& e, const PanelPicture& pic, bool* quit) {
    switch (e.type) {
        case SDL_QUIT:
            *quit = true;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (e.key.repeat != 0) break;
            if (e.key.keysym.sym == SDLK_ESCAPE && e.type == SDL_KEYDOWN) *quit = true;
            if (view_is_shot_key(e.key.keysym.sym) && e.type == SDL_KEYDOWN) {
                save_shot(v, pic);
                set_title(v);
            }
            set_key(v, view_key_for_keycode(e.key.keysym.sym), e.type == SDL_KEYDOWN);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) break;
            if (v.layout.keys == 0 && e.button.x < v.layout.panel_w * v.layout.scale &&
                e.button.y < v.layout.panel_h * v.layout.scale) {
                finger_at(v, e.button.x, e.button.y);
                finger(v, true);
                break;
            }
            v.mouse_key = view_key_at(v.layout, e.button.x, e.button.y);
            set_key(v, v.mouse_key, true);
            break;
        case SDL_MOUSEMOTION:
            if (!v.finger_down) break;
            finger_at(v, e.motion.x, e.motion.y);
            v.finger_moved = true;
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT) break;
            if (v.finger_down) {
                finger_at(v, e.button.x, e.button.y);
                finger(v, false);
                break;
            }
            set_key(v, v.mouse_key, false);
            v.mouse_key = 0;
            break;
        default:
            break;
    }
}

// SDL picks a driver that draws nowhere when nothing shows windows; a driver the user named
// is taken as asked for.
bool have_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        // A variable that is set but empty counts as not set.
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}

}  // namespace

const SimUsage cmd_view_usage = {
    "view",
    "DIR",
    1,
    1,
    kOptions,
    "a window on the panel of DIR; keys 1-5 or F1-F5 press the front keys, Esc closes it"};

int cmd_view(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_view_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    int scale = 0;  // the default fits the panel's size
    double seconds = 0;
    if (const std::string* v = args.value("--scale")) {
        uint32_t n = 0;
        if (!sim_parse_u32(v->c_str(), &n) || n < 1 || n > 8)
            return sim_args_refuse(cmd_view_usage, "--scale takes 1 to 8, not '" + *v + "'");
        scale = static_cast<int>(n);
    }
    if (const std::string* v = args.value("--seconds")) {
        if (!sim_parse_seconds(v->c_str(), &seconds))
            return sim_args_refuse(cmd_view_usage, "--seconds takes seconds above 0, such as 1.5");
    }
    if (!have_display()) {
        std::fprintf(stderr,
                     "helmsim view: no display to open a window on (DISPLAY and WAYLAND_DISPLAY "
                     "are not set); \"helmsim shot DIR FILE.png\" saves the panel instead\n");
        return 1;
    }
    View v;
    v.root = args.operands[0];
    const std::string panel = v.root + "/dev/fb0";
    PanelPicture pic;
    if (!panel_sim_read(panel.c_str(), &pic)) return 1;
    v.frames = pic.frames;
    v.product = sim_root_product(sim_absolute(v.root));
    if (scale == 0)
        scale =
            view_default_scale(static_cast<int32_t>(pic.width), static_cast<int32_t>(pic.height));
    v.stopped = sim_running_display(sim_absolute(v.root)) == 0;
    if (v.stopped) {
        std::fprintf(stderr,
                     "helmsim view: no display is running under %s: the window shows the last "
                     "picture of its panel until one starts (helmsim run)\n",
                     v.root.c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "helmsim view: no window (%s)\n", SDL_GetError());
        return 1;
    }
    int rc = 0;
    if (!open_window(v, pic, scale)) {
        std::fprintf(stderr, "helmsim view: no window (%s)\n", SDL_GetError());
        rc = 1;
    }
    const Uint64 start = SDL_GetTicks64();
    Uint64 alarm_read = 0;
    uint32_t shown_frame = UINT32_MAX;
    bool dirty = true;
    for (bool quit = rc != 0; !quit;) {
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
            handle(v, e, pic, &quit);
            dirty = true;
        }
        if (v.finger_moved) finger(v, true);
        PanelPicture now;
        // A panel that is being replaced reads as malformed for a moment: keep the last picture.
        if (panel_sim_read(panel.c_str(), &now) && now.width == pic.width &&
            now.height == pic.height) {
            if (now.frames != shown_frame) dirty = true;
            shown_frame = now.frames;
            v.frames = now.frames;
            pic = std::move(now);
        }
        pass_keys(v);
        // The outputs a few times a second: the board answers over a socket.
        if (SDL_GetTicks64() - alarm_read >= 100) {
            alarm_read = SDL_GetTicks64();
            const bool stopped = sim_running_display(sim_absolute(v.root)) == 0;
            const bool saved_shown = !v.saved.empty() && alarm_read - v.saved_at > 3000;
            if (saved_shown) v.saved.clear();
            if (stopped != v.stopped || saved_shown) {
                v.stopped = stopped;
                set_title(v);
                dirty = true;
            }
            const AlarmOutputs a = alarm_watch_outputs(v.root);
            if (a.buzzer != v.alarm.buzzer || a.output2 != v.alarm.output2) dirty = true;
            v.alarm = a;
        }
        if (dirty) draw(v, pic);
        dirty = false;
        if (seconds > 0 && static_cast<double>(SDL_GetTicks64() - start) >= seconds * 1000)
            quit = true;
        SDL_Delay(1000 / PANEL_FILE_REFRESH_HZ);
    }
    // No key stays down, and no finger on the panel, behind a closed window.
    for (int k = 1; k <= v.layout.keys; ++k) {
        if (v.edges[k - 1].level) write_key(v, k, false);
    }
    if (v.finger_down) finger(v, false);
    if (v.texture != nullptr) SDL_DestroyTexture(v.texture);
    if (v.renderer != nullptr) SDL_DestroyRenderer(v.renderer);
    if (v.window != nullptr) SDL_DestroyWindow(v.window);
    SDL_Quit();
    return rc;
}
