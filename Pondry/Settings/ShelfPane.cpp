/*
 * Builds a pane of two sections from the helpers of SettingsForm, entirely in the constructor.
 * Pickers and switches are bound to AppSettings members through settingsField(), so the class
 * keeps no state and has no save step: a choice goes to the model at once, and a settings change
 * reloads the controls. The order of the calls is the order on screen.
 */
#include "Settings/ShelfPane.h"

namespace pondry {

// The model pointer is dereferenced for the base class, so it must be set; the rest of the
// environment is not used here.
ShelfPane::ShelfPane(const SettingsEnvironment &environment, QWidget *parent)
    : SettingsForm(*environment.model, parent)
{
    using S = AppSettings;

    addSection(tr("Dragging out"));
    // Choices are matched by value, not by position: a stored `never` selects index 2, and picking
    // index 0 writes `automatic`. A stored value missing from the list would leave the box blank.
    addPicker<S::OutboundClose>(tr("When files are dragged out"), QStringLiteral("outboundClose"),
                                settingsField(&S::outboundClose),
                                {{tr("Close once the last one is moved out"), S::OutboundClose::automatic},
                                 {tr("Close the shelf every time"), S::OutboundClose::always},
                                 {tr("Leave it open"), S::OutboundClose::never}});
    // This writes a field of its own and leaves outboundClose as it was, so the picker above stays
    // enabled and keeps its choice.
    addSwitch(tr("Close after every drag out, whatever is chosen above"), QStringLiteral("alwaysCloseAfterDragOut"),
              settingsField(&S::alwaysCloseAfterDragOut));
    // The quoted name becomes the control's object name. The compiler doesn't check it against the
    // member, so renaming a field means changing both.
    addSwitch(tr("Drag out a copy, never the original"), QStringLiteral("copyOnDragOut"),
              settingsField(&S::copyOnDragOut));
    addNote(tr("Dragging out moves files to another folder on the same disk. Hold Shift as you start dragging to "
               "copy instead; the file manager's own keys for copying or making a symbolic link work too. Copies "
               "stay on the shelf."));

    // Moves the form on to a new plate: rows added from here can no longer reach the first
    // section.
    addSection(tr("Behavior"));
    // Direction is part of the value, so sorting by name takes two entries and no second control.
    addPicker<ShelfSort>(tr("Sort new shelves by"), QStringLiteral("defaultSort"), settingsField(&S::defaultSort),
                         {{tr("Date Added"), ShelfSort::dateAdded},
                          {tr("Name, A to Z"), ShelfSort::nameAscending},
                          {tr("Name, Z to A"), ShelfSort::nameDescending},
                          {tr("Kind"), ShelfSort::kind},
                          {tr("Size, biggest first"), ShelfSort::size}});
    addPicker<S::DoubleClickFiles>(tr("Double-clicking a file"), QStringLiteral("doubleClickFiles"),
                                   settingsField(&S::doubleClickFiles),
                                   {{tr("Opens it"), S::DoubleClickFiles::open},
                                    {tr("Shows a preview"), S::DoubleClickFiles::quickLook},
                                    {tr("Shows it in the file manager"), S::DoubleClickFiles::reveal},
                                    {tr("Does nothing"), S::DoubleClickFiles::nothing}});
    addPicker<S::DoubleClickEdge>(tr("Double-clicking a shelf's edge"), QStringLiteral("doubleClickEdge"),
                                  settingsField(&S::doubleClickEdge),
                                  {{tr("Tucks it to the side or puts it back"), S::DoubleClickEdge::dock},
                                   {tr("Tucks it in or slides it out"), S::DoubleClickEdge::retract},
                                   {tr("Does nothing"), S::DoubleClickEdge::none}});
    // With this order a stored `topRight` shows index 3. Reordering the pairs changes only the
    // list on screen, not what is stored.
    addPicker<S::ShelfLocation>(tr("Where new shelves appear"), QStringLiteral("shelfLocation"),
                                settingsField(&S::shelfLocation),
                                {{tr("By the pointer"), S::ShelfLocation::cursor},
                                 {tr("Middle of the screen"), S::ShelfLocation::center},
                                 {tr("Upper left"), S::ShelfLocation::topLeft},
                                 {tr("Upper right"), S::ShelfLocation::topRight},
                                 {tr("Lower left"), S::ShelfLocation::bottomLeft},
                                 {tr("Lower right"), S::ShelfLocation::bottomRight}});
    // The switches from here down are not tied to one another with enableWhile(), so each can be
    // changed whatever the others hold.
    addSwitch(tr("Line up with screen edges and other shelves"), QStringLiteral("snapIntoPlace"),
              settingsField(&S::snapIntoPlace));
    addSwitch(tr("Tuck to the side after the first drop"), QStringLiteral("retractAfterFirstDrop"),
              settingsField(&S::retractAfterFirstDrop));
    addSwitch(tr("Keep shelves on the desktop where they open"), QStringLiteral("keepInCurrentSpace"),
              settingsField(&S::keepInCurrentSpace));
    addSwitch(tr("Give new shelves keyboard focus"), QStringLiteral("shelfTakesFocus"),
              settingsField(&S::shelfTakesFocus));
    addSwitch(tr("Collapse an open shelf when clicking outside it"), QStringLiteral("autoCloseDetailView"),
              settingsField(&S::autoCloseDetailView));
    addSwitch(tr("Keep files dropped together as a group"), QStringLiteral("groupDrops"),
              settingsField(&S::groupDrops));
    // Added last so that it closes the plate. It describes gestures handled outside this pane, so
    // its wording has to be kept in step with them by hand.
    addNote(tr("Click a pile to open the shelf. Fold it back with the collapse button, Esc, Ctrl+E, a double-click "
               "on the title or a pinch. Resize an open shelf and it keeps that size. Rest the pointer on an item "
               "to preview or remove it."));
}

} // namespace pondry
