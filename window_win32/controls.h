// The window's controls in the system's own kinds, each with the rules the window gives it:
//   Label        a static text that takes the size of its text, growing to the right
//   ActivityLine a static text of fixed size that shows only its first line, centred and
//                clipped; its window text keeps the whole text as it was set
//   SpinField    an edit with an up-down control: the rules of window/field_rules.h
//   RadioGroup   a group box with radio items and an item index (-1: none)
// Text goes in and out as UTF-8; the controls hold it as UTF-16.
#pragma once

#include "link/wide_text.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

std::string WindowText(HWND control);

struct Place {
    int left, top, width, height;
};

class Label {
public:
    void Create(HWND parent, Place place, const char* caption, HFONT font);
    void SetText(const std::string& text);
    HWND Handle() const { return handle_; }

private:
    void FitText();
    HWND handle_ = nullptr;
};

class ActivityLine {
public:
    void Create(HWND parent, Place place, HFONT font);
    void SetText(const std::string& text);
    // Called from the parent's WM_DRAWITEM for this control.
    void Draw(const DRAWITEMSTRUCT& item) const;
    HWND Handle() const { return handle_; }

private:
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
};

class SpinField {
public:
    // `tabStop`: whether the field takes part in the tab order.
    void Create(HWND parent, Place place, int id, HFONT font);
    int Value() const;
    void SetValue(int value);
    void SetEnabled(bool enabled);
    void SetVisible(bool visible);
    // From the parent: the up-down's notice that an arrow was pressed (or Up or Down typed);
    // the field steps by the rules, never by the control's own position.
    void OnArrow(int delta);
    // From the parent: the edit lost the focus.
    void OnLeave();
    HWND Edit() const { return edit_; }
    HWND Arrows() const { return arrows_; }

private:
    static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ArrowsProc(HWND arrows, UINT message, WPARAM wParam, LPARAM lParam);
    // The arrow under a point of the arrows' client area: +1 above the middle, -1 below.
    int ArrowAt(LPARAM point) const;
    void SetText(const std::string& text);
    HWND edit_ = nullptr;
    HWND arrows_ = nullptr;
    WNDPROC editProc_ = nullptr;
    WNDPROC arrowsProc_ = nullptr;
    int pressed_ = 0;         // the arrow held down: +1, -1, or 0
    bool repeating_ = false;  // it has stepped while held
};

class RadioGroup {
public:
    // Items as (caption, place in the window); the first item's id is `firstId`, then one up.
    struct Item {
        const char* caption;
        Place place;
    };
    void Create(HWND parent, Place place, const char* caption, const std::vector<Item>& items,
                int firstId, HFONT font);
    int ItemIndex() const { return index_; }
    // Clamped to the last item; raises the click when the new index is 0 or more and differs
    // from the old one. Clearing the selection raises nothing.
    void SetItemIndex(int index);
    void SetEnabled(bool enabled);
    // From the parent: an item's button was clicked (its id).
    bool OwnsId(int id) const;
    void OnItemClicked(int id);
    void SetOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }
    HWND Box() const { return box_; }

private:
    void ShowChecks();
    HWND box_ = nullptr;
    std::vector<HWND> items_;
    int firstId_ = 0;
    int index_ = -1;
    std::function<void()> onClick_;
};
