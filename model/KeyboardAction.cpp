/*
 * Gives each action its text key, translated title, settings section and, for the numbered shelf
 * actions, its number. Conversions to and from text go through the json helpers; title() and
 * shelfNumber() then cut the number out of that text, so both depend on the spelling of the keys
 * "shelf1" to "shelf9".
 */
#include "model/KeyboardAction.h"

#include <QCoreApplication>

namespace pondry {

std::vector<KeyboardAction> KeyboardAction::allCases()
{
    std::vector<KeyboardAction> out;
    for (const Value v : json::allCases<Value>())
        out.emplace_back(v);
    return out;
}

std::optional<KeyboardAction> KeyboardAction::fromRawValue(QStringView raw)
{
    if (const auto v = json::fromString<Value>(raw))
        return KeyboardAction(*v);
    return std::nullopt;
}

QString KeyboardAction::rawValue() const
{
    return json::toString(m_value);
}

QString KeyboardAction::title() const
{
    // QT_TRANSLATE_NOOP only marks a literal for the translation tools. The lookup happens after
    // the switch on every call, under the same context name, so the title follows the translators
    // installed at that moment.
    const char *text = nullptr;
    switch (m_value) {
    case newShelf: text = QT_TRANSLATE_NOOP("KeyboardAction", "New Shelf"); break;
    case newClipboardShelf: text = QT_TRANSLATE_NOOP("KeyboardAction", "Paste into New Shelf"); break;
    case reopenLastShelf: text = QT_TRANSLATE_NOOP("KeyboardAction", "Bring Back Last Shelf"); break;
    case closeAllShelves: text = QT_TRANSLATE_NOOP("KeyboardAction", "Close Every Shelf"); break;
    case toggleDockAll: text = QT_TRANSLATE_NOOP("KeyboardAction", "Tuck or Untuck Every Shelf"); break;
    case arrangeShelves: text = QT_TRANSLATE_NOOP("KeyboardAction", "Arrange Shelves"); break;
    case openActionMenu: text = QT_TRANSLATE_NOOP("KeyboardAction", "Shelf Actions Menu"); break;
    case openCommandBar: text = QT_TRANSLATE_NOOP("KeyboardAction", "Find an Action"); break;
    case clearShelf: text = QT_TRANSLATE_NOOP("KeyboardAction", "Empty This Shelf"); break;
    case closeShelf: text = QT_TRANSLATE_NOOP("KeyboardAction", "Close"); break;
    case copyContent: text = QT_TRANSLATE_NOOP("KeyboardAction", "Copy Files"); break;
    case paste: text = QT_TRANSLATE_NOOP("KeyboardAction", "Paste"); break;
    case dockLeft: text = QT_TRANSLATE_NOOP("KeyboardAction", "Tuck to Left Side"); break;
    case dockRight: text = QT_TRANSLATE_NOOP("KeyboardAction", "Tuck to Right Side"); break;
    case dockNearest: text = QT_TRANSLATE_NOOP("KeyboardAction", "Tuck to Closest Side"); break;
    case openDetail: text = QT_TRANSLATE_NOOP("KeyboardAction", "Expand the Pile"); break;
    case quickLook: text = QT_TRANSLATE_NOOP("KeyboardAction", "Quick Look"); break;
    case selectShelf: text = QT_TRANSLATE_NOOP("KeyboardAction", "Select Shelf"); break;
    case captureArea: text = QT_TRANSLATE_NOOP("KeyboardAction", "Capture Part of the Screen"); break;
    case captureWindow: text = QT_TRANSLATE_NOOP("KeyboardAction", "Capture Window"); break;
    case captureScreen: text = QT_TRANSLATE_NOOP("KeyboardAction", "Capture the Whole Screen"); break;
    // The shelf1 to shelf9 actions leave text null. A new action without a case here would do the
    // same and be titled "Go to Shelf" plus its raw value from the sixth character on.
    default: break;
    }
    if (text)
        return QCoreApplication::translate("KeyboardAction", text);
    // For shelf3 the raw value is "shelf3", mid(5) leaves "3" and the untranslated title is "Go to
    // Shelf 3".
    return QCoreApplication::translate("KeyboardAction", "Go to Shelf %1").arg(rawValue().mid(5));
}

KeyboardAction::Group KeyboardAction::group() const
{
    switch (m_value) {
    case newShelf:
    case newClipboardShelf:
    case reopenLastShelf:
    case closeAllShelves:
    case toggleDockAll:
    case arrangeShelves:
    case selectShelf:
        return Group::shelves;
    case captureArea:
    case captureWindow:
    case captureScreen:
        return Group::screenshots;
    case shelf1:
    case shelf2:
    case shelf3:
    case shelf4:
    case shelf5:
    case shelf6:
    case shelf7:
    case shelf8:
    case shelf9:
        return Group::goTo;
    // Takes the remaining actions, such as paste, dockLeft and quickLook; a new action lands in
    // this section unless it is listed above.
    default:
        return Group::frontShelf;
    }
}

std::optional<int> KeyboardAction::shelfNumber() const
{
    const QString raw = rawValue();
    // The match is case-sensitive and at the start of the key, so newShelf and selectShelf stop
    // here.
    if (!raw.startsWith(QLatin1String("shelf")))
        return std::nullopt;
    bool ok = false;
    // For "shelf7" this parses "7"; a key with the prefix but no number after it clears ok and
    // gives nothing.
    const int n = raw.mid(5).toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace pondry
