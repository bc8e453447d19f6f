#pragma once
// The page's own elements, found by name: the panels of its four dialogs with
// their texts and boxes, the hidden text box the on-screen keyboard types
// into, and the hidden panel that holds it. The dialogs are collapsed until
// one is shown. The window draws no element itself: the page draws the shown
// dialog over the game at the end of each frame (page_dialogs.cpp).
//
// The UI thread changes the layout and the runner thread reads it for the
// drawing: both under the layout's mutex.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum class PageElementKind { Panel, TextBlock, TextBox, PasswordBox };

struct PageElement {
    std::string name;
    PageElementKind kind = PageElementKind::Panel;
    // A layout may lack an element: Find does not see it then.
    bool present = true;
    // Panels: visible, or collapsed.
    bool visible = true;
    // A text block's or a text box's text; a password box's password.
    std::u16string text;
    // Text boxes.
    bool isTabStop = true;
    bool textPredictionEnabled = true;
    bool spellCheckEnabled = true;
    int32_t inputScope = 0;
};

class PageLayout {
public:
    PageLayout() { Reset(); }
    // Every element present, the texts empty, the dialogs collapsed, no
    // focus.
    void Reset();
    // The element of that name; null when the layout lacks it.
    PageElement* Find(const std::string& name);
    // The layout without the element from now on (until Reset).
    void Remove(const std::string& name);
    // Whether one of the four dialogs is shown.
    bool DialogOpen();

    // The box that typed text goes to ("" none).
    std::string focused;

    std::mutex mutex;

private:
    std::vector<PageElement> m_elements;
};

// A line's UTF-16 text without its last character (a surrogate pair whole).
void PageLayout_RemoveLastCharacter(std::u16string* text);
