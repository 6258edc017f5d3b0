/*
 * Builds the window's labels, spin fields and radio groups from plain Win32 controls. Text is kept
 * in the controls themselves: a spin field reads its edit, applies the shared field rules and
 * writes the result back. Its two window procedures find their object through a pointer stored in
 * each control, so a SpinField must stay at the same address while its controls exist. A radio
 * group holds its own index and pushes it out to the buttons. Create comes before any other call,
 * since it makes the handles the rest use.
 */
#include "window_win32/controls.h"

#include <commctrl.h>

#include <utility>

#include "link/wide_text.h"
#include "window/error_text.h"
#include "window/field_rules.h"

namespace {

// WS_CLIPSIBLINGS keeps overlapping siblings from painting over each other, which matters for
// radio items lying on their group box.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

HWND MakeControl(HWND parent, const wchar_t* kind, const std::wstring& text, DWORD style,
                 Place place, int id, HFONT font, DWORD extendedStyle = 0) {
    // For a child window the menu argument carries the control's id, hence the cast of a number to
    // HMENU.
    HWND control = ::CreateWindowExW(
        extendedStyle, kind, text.c_str(), kChild | style, place.left, place.top, place.width,
        place.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

wchar_t DecimalSeparator() {
    // If the call fails, the preset "." stays. The buffer holds up to three characters and the
    // terminating null; only the first character is used.
    wchar_t separator[4] = L".";
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4);
    return separator[0];
}

}  // namespace

std::string WindowText(HWND control) {
    // One more than the length, because GetWindowTextW also writes a terminating null. It returns
    // the count without that null, and the resize then cuts the string to it.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

// ---- Label ----------------------------------------------------------------------------------

void Label::Create(HWND parent, Place place, const char* caption, HFONT font) {
    handle_ = MakeControl(parent, L"STATIC", Wide(caption), SS_LEFT | SS_NOPREFIX, place, 0, font);
    FitText();
}

void Label::SetText(const std::string& text) {
    ::SetWindowTextW(handle_, Wide(text).c_str());
    // The control does not follow its text, so without this a longer caption would be cut at the
    // old width.
    FitText();
}

void Label::FitText() {
    const std::wstring text = Wide(WindowText(handle_));
    HDC dc = ::GetDC(handle_);
    // The control's own font is selected for measuring, since a fresh device context has a default
    // font with other widths. The old one goes back before the context is released.
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(handle_, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The height comes from the font and not from the text, so an empty label keeps one line's
    // height while its width is 0.
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(handle_, dc);
    ::SetWindowPos(handle_, nullptr, 0, 0, size.cx, metrics.tmHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- ActivityLine ---------------------------------------------------------------------------

void ActivityLine::Create(HWND parent, Place place, HFONT font) {
    font_ = font;
    // SS_OWNERDRAW makes the control ask its parent to paint it through WM_DRAWITEM; Draw does
    // that painting.
    handle_ = MakeControl(parent, L"STATIC", L"", SS_OWNERDRAW, place, 0, font);
}

void ActivityLine::SetText(const std::string& text) {
    ::SetWindowTextW(handle_, Wide(text).c_str());
    ::InvalidateRect(handle_, nullptr, TRUE);
}

void ActivityLine::Draw(const DRAWITEMSTRUCT& item) const {
    // The control keeps the whole text and the cut is made only here, so WindowText still gives
    // every line.
    const std::string text = WindowText(handle_);
    const std::wstring line = Wide(std::string(FirstLineOfText(text)));
    // The background is filled first because the text is drawn transparently; otherwise the
    // previous text would show through.
    RECT area = item.rcItem;
    ::FillRect(item.hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = ::SelectObject(item.hDC, font_);
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextW(item.hDC, line.c_str(), static_cast<int>(line.size()), &area,
                DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(item.hDC, old);
}

// ---- SpinField ------------------------------------------------------------------------------

void SpinField::Create(HWND parent, Place place, int id, HFONT font) {
    // The edit takes id and the arrows take id + 1, so the caller has to keep both numbers free.
    edit_ = MakeControl(parent, L"EDIT", L"", WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, place, id,
                        font, WS_EX_CLIENTEDGE);
    ::SetWindowLongPtrW(edit_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The object pointer is stored before the procedure is replaced, because EditProc uses it for
    // every message. The previous procedure is kept to pass on what the field does not handle
    // itself.
    editProc_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SpinField::EditProc)));
    // The arrows sit inside the field's right edge; their own position is never used (the
    // field steps from its text), so its range only has to leave room in both directions.
    arrows_ =
        MakeControl(parent, UPDOWN_CLASSW, L"", UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                    Place{0, 0, 0, 0}, id + 1, font);
    ::SendMessageW(arrows_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit_), 0);
    ::SetWindowLongPtrW(arrows_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    arrowsProc_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        arrows_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SpinField::ArrowsProc)));
    ::SendMessageW(arrows_, UDM_SETRANGE32, static_cast<WPARAM>(-1000), 1000);
    ::SendMessageW(arrows_, UDM_SETPOS32, 0, 0);
    // UDS_ALIGNRIGHT narrowed the edit: the field as a whole keeps the width it is given.
    RECT arrowsRect{};
    ::GetWindowRect(arrows_, &arrowsRect);
    // With a place 60 wide and arrows 17 wide, the edit gets 43 and the arrows start at left + 43.
    const int arrowsWidth = arrowsRect.right - arrowsRect.left;
    ::SetWindowPos(edit_, nullptr, place.left, place.top, place.width - arrowsWidth, place.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(arrows_, edit_, place.left + place.width - arrowsWidth, place.top, arrowsWidth,
                   place.height, SWP_NOACTIVATE);
    SetValue(kFieldMinimum);
}

int SpinField::Value() const {
    return FieldValue(WindowText(edit_));
}

void SpinField::SetValue(int value) {
    SetText(std::to_string(ClampedToField(value)));
}

void SpinField::SetText(const std::string& text) {
    ::SetWindowTextW(edit_, Wide(text).c_str());
}

// The arrows are a sibling of the edit and not its child, so each has to be switched separately,
// here and in SetVisible.
void SpinField::SetEnabled(bool enabled) {
    ::EnableWindow(edit_, enabled);
    ::EnableWindow(arrows_, enabled);
}

void SpinField::SetVisible(bool visible) {
    ::ShowWindow(edit_, visible ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(arrows_, visible ? SW_SHOWNA : SW_HIDE);
}

void SpinField::OnArrow(int delta) {
    if (::GetFocus() != edit_) ::SetFocus(edit_);
    // Steps from the text as it stands: "254" with delta 1 stays "254", and "abc" reads as 1 and
    // becomes "2".
    SetText(SteppedText(WindowText(edit_), delta));
}

// Has to be called when the edit loses the focus, as EditProc does not act on that message. Text
// that is no whole number is kept.
void SpinField::OnLeave() {
    if (const auto left = TextAfterLeaving(WindowText(edit_))) SetText(*left);
}

LRESULT CALLBACK SpinField::EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* field = reinterpret_cast<SpinField*>(::GetWindowLongPtrW(edit, GWLP_USERDATA));
    switch (message) {
        // lParam is null when the question is not about a particular key; the edit's own answer
        // then holds.
        case WM_GETDLGCODE:
            // Enter comes to the field (which refuses it) instead of pressing a button.
            if (lParam && reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN)
                return DLGC_WANTALLKEYS;
            break;
        case WM_CHAR:
            // Control characters pass, so Backspace and Ctrl+C reach the edit. Pasted text does
            // not arrive as WM_CHAR and is not checked here.
            if (!TypableInField(static_cast<char32_t>(wParam),
                                static_cast<char32_t>(DecimalSeparator()))) {
                ::MessageBeep(MB_OK);
                return 0;
            }
            break;
        default:
            break;
    }
    return ::CallWindowProcW(field->editProc_, edit, message, wParam, lParam);
}

int SpinField::ArrowAt(LPARAM point) const {
    RECT area{};
    ::GetClientRect(arrows_, &area);
    // The upper half steps up: with a height of 22, y = 10 gives 1 and y = 11 gives -1.
    return static_cast<short>(HIWORD(point)) < area.bottom / 2 ? 1 : -1;
}

// The arrows step as the field always has: on release; held, after 400 ms and then every
// 100 ms; a press puts the focus into the field. The control's own stepping (on press, at its
// own pace) never runs; Up and Down still come from it, as notices to the parent.
LRESULT CALLBACK SpinField::ArrowsProc(HWND arrows, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* field = reinterpret_cast<SpinField*>(::GetWindowLongPtrW(arrows, GWLP_USERDATA));
    constexpr UINT_PTR kHeld = 1;
    switch (message) {
        case WM_LBUTTONDOWN:
        // The second press of a quick pair can arrive as a double click; it counts as a press of
        // its own, so no click is lost.
        case WM_LBUTTONDBLCLK:
            field->pressed_ = field->ArrowAt(lParam);
            field->repeating_ = false;
            if (::GetFocus() != field->edit_) ::SetFocus(field->edit_);
            ::SetCapture(arrows);
            ::SetTimer(arrows, kHeld, 400, nullptr);
            return 0;
        case WM_TIMER:
            if (wParam != kHeld) break;
            // KillTimer does not remove a WM_TIMER that is already queued, so a late tick after
            // the release must not step.
            if (field->pressed_ == 0) return 0;
            if (!field->repeating_) {
                // Setting the same timer id again replaces the 400 ms wait with the 100 ms pace.
                // Held for 650 ms, the field steps at about 400, 500 and 600 ms, and the release
                // adds nothing.
                field->repeating_ = true;
                ::SetTimer(arrows, kHeld, 100, nullptr);
            }
            field->SetText(SteppedText(WindowText(field->edit_), field->pressed_));
            return 0;
        case WM_LBUTTONUP: {
            // Taken before the release of the capture, whose notice forgets the press.
            const int pressed = std::exchange(field->pressed_, 0);
            ::KillTimer(arrows, kHeld);
            ::ReleaseCapture();
            RECT area{};
            ::GetClientRect(arrows, &area);
            // With the capture held, the release can come from outside the control, where
            // coordinates may be negative; the casts to short keep their sign.
            const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            // A press that has not repeated steps once, in the direction of the press, even if
            // released over the other arrow. Moving off the control before the release cancels it.
            if (pressed != 0 && !field->repeating_ && ::PtInRect(&area, at))
                field->SetText(SteppedText(WindowText(field->edit_), pressed));
            return 0;
        }
        case WM_CAPTURECHANGED:
            ::KillTimer(arrows, kHeld);
            // Losing the capture to another window ends the press without a step. repeating_ is
            // left alone, because the release still reads it after ReleaseCapture has come through
            // here.
            field->pressed_ = 0;
            return 0;
        default:
            break;
    }
    return ::CallWindowProcW(field->arrowsProc_, arrows, message, wParam, lParam);
}

// ---- RadioGroup -----------------------------------------------------------------------------

void RadioGroup::Create(HWND parent, Place place, const char* caption,
                        const std::vector<Item>& items, int firstId, HFONT font) {
    firstId_ = firstId;
    // The items come first, so that they lie above the box and take its place in the tab order.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Place& item = items[i].place;
        // BS_RADIOBUTTON does not check itself on a click, so the marks change only through
        // ShowChecks. Item places are relative to the group: left 10 and item left 8 give 18 in
        // the parent.
        items_.push_back(MakeControl(
            parent, L"BUTTON", Wide(items[i].caption), BS_RADIOBUTTON | (i == 0 ? WS_GROUP : 0),
            Place{place.left + item.left, place.top + item.top, item.width, item.height},
            firstId + static_cast<int>(i), font));
    }
    box_ = MakeControl(parent, L"BUTTON", Wide(caption), BS_GROUPBOX, place, 0, font);
    // Also sets the first tab stop, which the buttons are created without.
    ShowChecks();
}

void RadioGroup::SetItemIndex(int index) {
    // In a group of three, 5 becomes 2; in an empty group, 0 becomes -1.
    if (index >= static_cast<int>(items_.size())) index = static_cast<int>(items_.size()) - 1;
    if (index < -1) index = -1;
    // Compared before index_ is overwritten; afterwards the two would be equal and no change would
    // be seen.
    const bool raise = index >= 0 && index != index_;
    index_ = index;
    ShowChecks();
    // Runs last, so the callback finds the new index and marks in place, and setting the same
    // index again from inside it raises nothing.
    if (raise && onClick_) onClick_();
}

void RadioGroup::ShowChecks() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const bool checked = static_cast<int>(i) == index_;
        ::SendMessageW(items_[i], BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        // One tab stop for the group: the checked item, or the first when none is.
        const bool stop = checked || (index_ < 0 && i == 0);
        LONG_PTR style = ::GetWindowLongPtrW(items_[i], GWL_STYLE);
        // Only the tab stop bit changes; the other style bits, such as WS_GROUP on the first item,
        // are kept.
        style = stop ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
        ::SetWindowLongPtrW(items_[i], GWL_STYLE, style);
    }
}

void RadioGroup::SetEnabled(bool enabled) {
    ::EnableWindow(box_, enabled);
    // The items are siblings of the box, so disabling the box alone would leave them usable.
    for (HWND item : items_)
        ::EnableWindow(item, enabled);
}

bool RadioGroup::OwnsId(int id) const {
    // With a first id of 100 and three items, this accepts 100 to 102.
    return id >= firstId_ && id < firstId_ + static_cast<int>(items_.size());
}

void RadioGroup::OnItemClicked(int id) {
    // Expects an id that OwnsId accepts. A click on the item already selected raises nothing, as
    // the index does not change.
    SetItemIndex(id - firstId_);
}
