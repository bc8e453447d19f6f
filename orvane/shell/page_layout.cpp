/*
 * Builds the page's element list from a fixed table and looks elements up by a linear scan on the
 * exact name. Removing an element only marks it absent, so lookups skip it and a removed dialog
 * never counts as open. No method here locks the mutex: callers hold it for the call and while
 * using a pointer from Find.
 */
#include "orvane/shell/page_layout.h"

namespace {

// Each name must also be in kElements, because Reset dereferences Find's result for it unchecked.
constexpr const char* kDialogPanels[] = {"InputDialog", "QuestionDialog", "LoginDialog", "MessageDialog"};

struct ElementOfLayout {
    const char* name;
    PageElementKind kind;
};

constexpr ElementOfLayout kElements[] = {
    {"InputDialog", PageElementKind::Panel},       {"InputTitle", PageElementKind::TextBlock},
    {"InputTextBox", PageElementKind::TextBox},    {"QuestionDialog", PageElementKind::Panel},
    {"QuestionTitle", PageElementKind::TextBlock}, {"LoginDialog", PageElementKind::Panel},
    {"LoginUserName", PageElementKind::TextBox},   {"LoginPassword", PageElementKind::PasswordBox},
    {"MessageDialog", PageElementKind::Panel},     {"MessageTitle", PageElementKind::TextBlock},
    {"MessageBody", PageElementKind::TextBlock},   {"HiddenPanel", PageElementKind::Panel},
    {"KeyboardInputTextbox", PageElementKind::TextBox},
};

} // namespace

void PageLayout::Reset()
{
    // Pointers obtained from Find earlier dangle after this.
    m_elements.clear();
    for (const ElementOfLayout& e : kElements) {
        PageElement element;
        element.name = e.name;
        element.kind = e.kind;
        m_elements.push_back(element);
    }
    // The page's constructor collapses the four dialogs.
    for (const char* dialog : kDialogPanels) Find(dialog)->visible = false;
    focused.clear();
}

PageElement* PageLayout::Find(const std::string& name)
{
    for (PageElement& e : m_elements)
        if (e.present && e.name == name) return &e;
    return nullptr;
}

void PageLayout::Remove(const std::string& name)
{
    for (PageElement& e : m_elements)
        if (e.name == name) e.present = false;
    if (focused == name) focused.clear();
}

bool PageLayout::DialogOpen()
{
    for (const char* dialog : kDialogPanels)
        if (const PageElement* panel = Find(dialog); panel != nullptr && panel->visible) return true;
    return false;
}

void PageLayout_RemoveLastCharacter(std::u16string* text)
{
    if (text->empty()) return;
    const size_t n = text->size();
    // D83D DE00 loses both units; a low surrogate without a high one before it loses just itself.
    const bool pair = n >= 2 && (*text)[n - 1] >= 0xDC00 && (*text)[n - 1] < 0xE000 && (*text)[n - 2] >= 0xD800 &&
                      (*text)[n - 2] < 0xDC00;
    text->resize(n - (pair ? 2 : 1));
}
