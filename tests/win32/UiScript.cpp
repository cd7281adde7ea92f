#include "UiScript.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace velmora::win32ui::testing {

namespace {
UiScript* g_script = nullptr; // the one script that the thread timer drives
} // namespace

UiScript::UiScript() {
    g_script = this;
    // A thread timer: its WM_TIMER is dispatched by every modal loop of this thread.
    timer_ = SetTimer(nullptr, 0, 10, &UiScript::Tick);
}

UiScript::~UiScript() {
    if (timer_)
        KillTimer(nullptr, timer_);
    if (g_script == this)
        g_script = nullptr;
}

UiScript& UiScript::When(std::string name, std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back(Step{std::move(name), std::move(ready), std::move(act)});
    return *this;
}

UiScript& UiScript::Then(std::string name, std::function<void()> act) {
    return When(
        std::move(name), [] { return true; }, std::move(act));
}

void CALLBACK UiScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_script)
        g_script->Advance();
}

void UiScript::Advance() {
    if (Finished() || !steps_[next_].ready())
        return;
    // The step counts as taken before it acts: an action that opens a modal loop leaves the
    // following steps to the ticks inside that loop.
    std::function<void()> act = steps_[next_].act;
    ++next_;
    if (act)
        act();
}

// ---------------------------------------------------------------------------------------------

namespace {
BOOL CALLBACK CollectVisible(HWND w, LPARAM p) {
    if (IsWindowVisible(w))
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
    return TRUE;
}
} // namespace

std::vector<HWND> ThreadWindows() {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), &CollectVisible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::string WindowText(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

std::string ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return Narrow(name);
}

HWND FindThreadWindow(const wchar_t* className, const std::string& caption) {
    for (HWND w : ThreadWindows())
        if (ClassOf(w) == Narrow(className) && (caption.empty() || WindowText(w) == caption))
            return w;
    return nullptr;
}

RECT RectIn(HWND window, HWND parent) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void MovePointer(POINT screen) {
    SetCursorPos(screen.x, screen.y);
}

void ClickAt(POINT screen, bool right, bool twice) {
    MovePointer(screen);
    INPUT inputs[4] = {};
    const DWORD down = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    const DWORD up = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    const UINT n = twice ? 4 : 2;
    for (UINT i = 0; i < n; ++i) {
        inputs[i].type = INPUT_MOUSE;
        inputs[i].mi.dwFlags = i % 2 == 0 ? down : up;
    }
    SendInput(n, inputs, sizeof(INPUT));
}

POINT CentreOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Click(HWND window) {
    ClickAt(CentreOf(window));
}

void PressKey(UINT virtualKey) {
    HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, virtualKey, static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageW(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

void TypeText(const std::string& text) {
    HWND target = GetFocus();
    for (wchar_t ch : Wide(text))
        PostMessageW(target, WM_CHAR, ch, 1);
}

MessageBoxView ReadMessageBox(HWND box) {
    MessageBoxView view;
    view.caption = WindowText(box);
    view.hasOk = GetDlgItem(box, IDOK) != nullptr;
    view.hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
    // The text is the box's static text; the icon a visible icon static.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) != "Static" || !IsWindowVisible(child))
            continue;
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            view.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        else if (!WindowText(child).empty())
            view.text = WindowText(child);
    }
    return view;
}

namespace {

uint32_t Crc32(const unsigned char* data, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Be32(std::vector<unsigned char>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

void Chunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& data) {
    Be32(png, static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Be32(png, Crc32(body.data(), body.size()));
}

// An RGB PNG with stored (uncompressed) deflate blocks: no library needed.
std::vector<unsigned char> EncodePng(int width, int height, const std::vector<unsigned char>& rgbRows) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    Be32(header, static_cast<uint32_t>(width));
    Be32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Chunk(png, "IHDR", header);
    std::vector<unsigned char> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (unsigned char c : rgbRows) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < rgbRows.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, rgbRows.size() - at);
        const bool last = at + n == rgbRows.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n & 0xFF));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n & 0xFF));
        z.push_back(static_cast<unsigned char>((~n >> 8) & 0xFF));
        z.insert(z.end(), rgbRows.begin() + static_cast<long>(at),
                 rgbRows.begin() + static_cast<long>(at + n));
        at += n;
        if (last)
            break;
    }
    Be32(z, (b << 16) | a);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

} // namespace

void SaveScreenshot(const std::string& name) {
    const char* folder = std::getenv("VELMORA_SHOTS_DIR");
    if (!folder || !*folder)
        return;
    RECT area{};
    bool any = false;
    for (HWND w : ThreadWindows()) {
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
        RECT r{};
        GetWindowRect(w, &r);
        if (!any)
            area = r;
        else
            UnionRect(&area, &area, &r);
        any = true;
    }
    if (!any)
        return;
    const int cx = area.right - area.left, cy = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = cx;
    info.bmiHeader.biHeight = -cy; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, cx, cy, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    std::vector<unsigned char> rows;
    rows.reserve(static_cast<size_t>(cy) * (static_cast<size_t>(cx) * 3 + 1));
    const auto* pixels = static_cast<const unsigned char*>(bits);
    for (int y = 0; y < cy; ++y) {
        rows.push_back(0); // filter: none
        for (int x = 0; x < cx; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * cx + x) * 4;
            rows.insert(rows.end(), {p[2], p[1], p[0]});
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    const std::vector<unsigned char> png = EncodePng(cx, cy, rows);
    const std::string path = std::string(folder) + "\\" + name + ".png";
    if (FILE* f = _wfopen(Wide(path).c_str(), L"wb")) {
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

} // namespace velmora::win32ui::testing
