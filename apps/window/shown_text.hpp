#pragma once
// The host's texts as Qt shows them. Any of them may carry what a client sent (its name, a file
// name, a reason), so each is one line of plain text with control characters replaced; labels
// showing them are set to Qt::PlainText as well, since Qt would render a name like "<b>x</b>".
// Plain functions, GUI thread.
#include <QString>
#include <string>

namespace orvel {

// For a label (Qt::PlainText) or a combo box item.
QString shownText(const std::string& text);
// For a menu item or a group box title, where '&' would mark a shortcut.
QString shownMenuText(const std::string& text);
// A tooltip reads as typed: the tray's renderers guess rich text from the text itself, so text
// that looks like markup goes as escaped rich text.
QString plainToolTip(const QString& text);

}  // namespace orvel
