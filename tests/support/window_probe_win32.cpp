// Tells what a window of another process shows, as the system holds it, for the tests of the
// Windows window under wine:
//   window_probe.exe CAPTION
// prints, or exits 1 when no top-level window has that caption:
//   window LEFT TOP WIDTH HEIGHT client CX CY at SX SY style HEX exstyle HEX
//   focus ID
//   tab ID ID ...            (the tab order, from the control that has the focus)
//   control ID CLASS LEFT TOP WIDTH HEIGHT enabled|disabled visible|hidden CHECK TEXT
// for every child in z-order; positions in the window's client area, CHECK 1 for a checked
// button, else 0; TEXT in UTF-8 with LF and CR as \n and \r.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string TextOf(HWND control) {
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length);
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                          SMTO_ABORTIFHUNG, 2000, &copied);
    text.resize(copied);
    return Utf8(text);
}

std::vector<HWND> children;

BOOL CALLBACK Collect(HWND child, LPARAM) {
    children.push_back(child);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HWND window = ::FindWindowW(nullptr, argv[1]);
    if (!window) return 1;
    RECT frame{}, client{};
    ::GetWindowRect(window, &frame);
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    std::printf("window %ld %ld %ld %ld client %ld %ld at %ld %ld style %lx exstyle %lx\n",
                frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                client.right, client.bottom, origin.x, origin.y,
                static_cast<unsigned long>(::GetWindowLongW(window, GWL_STYLE)),
                static_cast<unsigned long>(::GetWindowLongW(window, GWL_EXSTYLE)));
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &thread);
    std::printf("focus %d\n", thread.hwndFocus ? ::GetDlgCtrlID(thread.hwndFocus) : 0);
    std::printf("tab");
    if (HWND first = thread.hwndFocus) {
        HWND at = first;
        for (int i = 0; i < 64; ++i) {
            std::printf(" %d", ::GetDlgCtrlID(at));
            at = ::GetNextDlgTabItem(window, at, FALSE);
            if (!at || at == first) break;
        }
    }
    std::printf("\n");
    ::EnumChildWindows(window, Collect, 0);
    for (HWND child : children) {
        RECT place{};
        ::GetWindowRect(child, &place);
        ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        wchar_t kind[64] = L"";
        ::GetClassNameW(child, kind, 64);
        DWORD_PTR check = 0;
        if (std::wstring(kind) == L"Button")
            ::SendMessageTimeoutW(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &check);
        std::printf("control %d %s %ld %ld %ld %ld %s %s %d %s\n", ::GetDlgCtrlID(child),
                    Utf8(kind).c_str(), place.left, place.top, place.right - place.left,
                    place.bottom - place.top, ::IsWindowEnabled(child) ? "enabled" : "disabled",
                    ::IsWindowVisible(child) ? "visible" : "hidden", check == BST_CHECKED ? 1 : 0,
                    Escaped(TextOf(child)).c_str());
    }
    return 0;
}
