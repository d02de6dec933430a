/*
 * Holds the preferences as one copyable value and ties each field to its key in the settings file.
 * jsonFields() is the hub: the codec and qHash both walk its tuple of keys and member pointers, so
 * neither keeps a field list of its own. Enum fields are saved as words, which the EnumTraits
 * tables after the struct supply. Loading fills a fresh value and hands it over only when every
 * field decoded. A new setting therefore needs a member with a default, an entry in jsonFields()
 * and, for a new enum type, a table.
 */
#pragma once

#include "model/EdgeTrigger.h"
#include "model/Hashing.h"
#include "model/Json.h"
#include "model/KeyCombo.h"
#include "model/ShareOptions.h"
#include "model/ShelfArrangement.h"
#include "model/ShelfSort.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pondry {

// Every preference of Pondry, as kept in "settings.json". A plain value: any combination of
// field values is valid; the controls that edit a field bound its range, this type never does.
// A default-constructed value holds every default.
struct AppSettings
{
    // The enumerators of these nested enums are paired with their saved words in the EnumTraits
    // tables further down. A new enumerator needs a new pair there as well, since nothing derives
    // the word from the C++ name.
    enum class OutboundClose { automatic, always, never };
    enum class DoubleClickFiles { open, quickLook, reveal, nothing };
    enum class DoubleClickEdge { dock, retract, none };
    enum class ShelfLocation { cursor, center, topLeft, topRight, bottomLeft, bottomRight };
    enum class InboundItems { visibleShelf, lastActiveShelf, newShelf };
    enum class ModifierKey { option, control, command, shift };
    enum class NotchHighlight { always, hover, never };
    enum class ScreenshotFormat { png, jpg, heic, tiff, pdf };
    enum class ScreenshotDistribution { newShelf, sameShelf };

    // The initializers from here on are the only place the defaults are set. Decoding also starts
    // from a value built with them, so changing one changes the starting point of a load as well
    // as a fresh value.
    bool launchAtLogin = false;
    bool askedLaunchAtLogin = false;
    bool showInMenuBar = true;
    bool showInDock = false;
    bool fileLogging = false;
    bool hasSeenQuickStart = false;
    // Empty in a fresh value. The idle bench stores the current version here so that no What's New
    // window opens.
    QString lastSeenVersion;
    // This choice and the flag below are stored independently: never can stand beside a true
    // alwaysCloseAfterDragOut, and nothing in this type says which of them wins.
    OutboundClose outboundClose = OutboundClose::automatic;
    bool alwaysCloseAfterDragOut = false;
    bool copyOnDragOut = false;
    bool forcePlainText = false;
    ShelfSort defaultSort = ShelfSort::dateAdded;
    bool colorLabels = true;
    bool intelligentNames = true;
    bool shelfTakesFocus = false;
    bool retractAfterFirstDrop = false;
    bool snapIntoPlace = true;
    DoubleClickFiles doubleClickFiles = DoubleClickFiles::open;
    DoubleClickEdge doubleClickEdge = DoubleClickEdge::dock;
    ShelfLocation shelfLocation = ShelfLocation::cursor;
    bool keepInCurrentSpace = false;
    bool autoCloseDetailView = false;
    InboundItems inboundItems = InboundItems::visibleShelf;
    bool groupDrops = true;
    bool shakeEnabled = true;
    // Stored as a plain double with no clamping. Since -0.0 == 0.0 holds for the comparison below,
    // the hash has to treat both zeros alike too, or equal settings could hash differently.
    double shakeSensitivity = 0.5;
    // The switch and the key are separate fields, so turning the switch off keeps the chosen key
    // for the next time it is turned on. The notch and edge trigger pairs below work the same way.
    bool modifierActivation = false;
    ModifierKey modifierKey = ModifierKey::option;
    bool notchDrop = false;
    NotchHighlight notchHighlight = NotchHighlight::hover;
    QStringList ignoredApps;
    bool edgeTriggerEnabled = false;
    EdgeTrigger::Edge edgeTriggerEdge = EdgeTrigger::Edge::right;
    // Actions are kept as text ids, not as an enum, so this type accepts an id it does not know.
    // Order counts: two lists with the same ids in a different order make two settings values
    // unequal.
    QStringList favoriteActions{QStringLiteral("link.copy"), QStringLiteral("copy"),
                                QStringLiteral("compress"), QStringLiteral("airdrop")};
    bool groupActionsInSubmenu = false;
    QStringList recentActions;
    bool quickActionsEnabled = true;
    // A list of its own: all four default favorites appear among these eight ids too, but editing
    // one list leaves the other alone.
    QStringList quickActions{QStringLiteral("device.send"), QStringLiteral("airdrop"),
                             QStringLiteral("link.copy"),   QStringLiteral("mail"),
                             QStringLiteral("compress"),    QStringLiteral("copy"),
                             QStringLiteral("reveal"),      QStringLiteral("open")};
    bool quickActionsKeepShelfOpen = false;
    ShareOptions uploadDefaults; // never written with a password, see the codec below
    bool askForEachUpload = true;
    // The default service is also the single entry of enabledServices. The type does not enforce
    // that link, so code that changes either field has to keep them in step itself.
    QString linkService = QStringLiteral("icloud");
    QStringList enabledServices{QStringLiteral("icloud")};
    bool screenshotsEnabled = true;
    // An empty optional means no bookmark was stored, which differs from a stored bookmark of zero
    // bytes.
    std::optional<QByteArray> screenshotFolderBookmark;
    ScreenshotFormat screenshotFormat = ScreenshotFormat::png;
    bool screenshotExcludeShadows = false;
    bool screenshotCopyToClipboard = false;
    QString screenshotPrefix = QStringLiteral("Screenshot");
    ScreenshotDistribution screenshotDistribution = ScreenshotDistribution::newShelf;
    bool screenshotShowInMenu = true;
    bool screenshotMonitoring = false;
    // The path and the bookmark below are separate values and nothing here updates one from the
    // other. Code that sets a new folder has to consider both.
    QString screenshotMonitorPath;
    std::optional<QByteArray> screenshotMonitorBookmark;
    // An ordered map, so walking it gives key order whatever the order of insertion. It starts
    // empty: no default combinations are recorded here.
    QMap<QString, KeyCombo> shortcuts; // KeyboardAction raw value -> combination
    ShelfArrangement::Style arrangeStyle = ShelfArrangement::Style::grid;
    bool scriptsEnabled = true;
    bool clipboardHistoryEnabled = false;
    // A signed number without a bound at this level, so zero and negative values can be held as
    // well.
    qint64 clipboardHistoryLimit = 50;
    // Window classes (WM_CLASS) of the common password managers.
    QStringList clipboardHistoryIgnoredApps{QStringLiteral("1Password"), QStringLiteral("Bitwarden"),
                                            QStringLiteral("KeePassXC"), QStringLiteral("Seahorse")};
    // Starts empty; no machine name is filled in here.
    QString deviceName;
    bool receiveFromDevices = true;

    // Compares all members, whether or not they are listed in jsonFields(). A member left out of
    // that list would still make two values unequal, yet it would be neither saved nor hashed.
    friend bool operator==(const AppSettings &, const AppSettings &) = default;

    // The tuple is needed because the member pointers have different types; std::apply with a
    // generic lambda then visits them one by one. The strings are the keys on disk, so a C++
    // member can be renamed freely, while changing a string cuts the setting off from values
    // already saved under the old key.
    static auto jsonFields()
    {
        using namespace json;
        using S = AppSettings;
        // Passed for the two bookmark fields, the only members that are std::optional and can hold
        // no value at all.
        constexpr auto optional = Presence::Optional;
        // The entries follow the declaration order, which makes a forgotten member easy to spot.
        // The order also has effects: fields are hashed in this sequence, and decoding stops at
        // the first failure, so with two bad fields the earlier one supplies the error.
        return std::tuple{field("launchAtLogin", &S::launchAtLogin),
                          field("askedLaunchAtLogin", &S::askedLaunchAtLogin),
                          field("showInMenuBar", &S::showInMenuBar),
                          field("showInDock", &S::showInDock),
                          field("fileLogging", &S::fileLogging),
                          field("hasSeenQuickStart", &S::hasSeenQuickStart),
                          field("lastSeenVersion", &S::lastSeenVersion),
                          field("outboundClose", &S::outboundClose),
                          field("alwaysCloseAfterDragOut", &S::alwaysCloseAfterDragOut),
                          field("copyOnDragOut", &S::copyOnDragOut),
                          field("forcePlainText", &S::forcePlainText),
                          field("defaultSort", &S::defaultSort),
                          field("colorLabels", &S::colorLabels),
                          field("intelligentNames", &S::intelligentNames),
                          field("shelfTakesFocus", &S::shelfTakesFocus),
                          field("retractAfterFirstDrop", &S::retractAfterFirstDrop),
                          field("snapIntoPlace", &S::snapIntoPlace),
                          field("doubleClickFiles", &S::doubleClickFiles),
                          field("doubleClickEdge", &S::doubleClickEdge),
                          field("shelfLocation", &S::shelfLocation),
                          field("keepInCurrentSpace", &S::keepInCurrentSpace),
                          field("autoCloseDetailView", &S::autoCloseDetailView),
                          field("inboundItems", &S::inboundItems),
                          field("groupDrops", &S::groupDrops),
                          field("shakeEnabled", &S::shakeEnabled),
                          field("shakeSensitivity", &S::shakeSensitivity),
                          field("modifierActivation", &S::modifierActivation),
                          field("modifierKey", &S::modifierKey),
                          field("notchDrop", &S::notchDrop),
                          field("notchHighlight", &S::notchHighlight),
                          field("ignoredApps", &S::ignoredApps),
                          field("edgeTriggerEnabled", &S::edgeTriggerEnabled),
                          field("edgeTriggerEdge", &S::edgeTriggerEdge),
                          field("favoriteActions", &S::favoriteActions),
                          field("groupActionsInSubmenu", &S::groupActionsInSubmenu),
                          field("recentActions", &S::recentActions),
                          field("quickActionsEnabled", &S::quickActionsEnabled),
                          field("quickActions", &S::quickActions),
                          field("quickActionsKeepShelfOpen", &S::quickActionsKeepShelfOpen),
                          field("uploadDefaults", &S::uploadDefaults),
                          field("askForEachUpload", &S::askForEachUpload),
                          field("linkService", &S::linkService),
                          field("enabledServices", &S::enabledServices),
                          field("screenshotsEnabled", &S::screenshotsEnabled),
                          field("screenshotFolderBookmark", &S::screenshotFolderBookmark, optional),
                          field("screenshotFormat", &S::screenshotFormat),
                          field("screenshotExcludeShadows", &S::screenshotExcludeShadows),
                          field("screenshotCopyToClipboard", &S::screenshotCopyToClipboard),
                          field("screenshotPrefix", &S::screenshotPrefix),
                          field("screenshotDistribution", &S::screenshotDistribution),
                          field("screenshotShowInMenu", &S::screenshotShowInMenu),
                          field("screenshotMonitoring", &S::screenshotMonitoring),
                          field("screenshotMonitorPath", &S::screenshotMonitorPath),
                          field("screenshotMonitorBookmark", &S::screenshotMonitorBookmark, optional),
                          field("shortcuts", &S::shortcuts),
                          field("arrangeStyle", &S::arrangeStyle),
                          field("scriptsEnabled", &S::scriptsEnabled),
                          field("clipboardHistoryEnabled", &S::clipboardHistoryEnabled),
                          field("clipboardHistoryLimit", &S::clipboardHistoryLimit),
                          field("clipboardHistoryIgnoredApps", &S::clipboardHistoryIgnoredApps),
                          field("deviceName", &S::deviceName),
                          field("receiveFromDevices", &S::receiveFromDevices)};
    }
};

// Covers all fields in order; `shortcuts` goes in key order, so maps built in different orders
// hash alike, and a shake sensitivity of -0.0 hashes as 0.0.
size_t qHash(const AppSettings &settings, size_t seed = 0) noexcept;

} // namespace pondry

// The settings file never holds a link password: the upload defaults are written without one
// whatever the value carries, since a password belongs to one upload and secrets stay out of
// JSON files. Reading is the ordinary field-driven decoding.
template <>
struct pondry::json::Codec<pondry::AppSettings>
{
    // Since the password and its enabled flag are reset before writing, encoding and decoding a
    // value that carries a link password does not give the same value back.
    static QJsonValue encode(const pondry::AppSettings &value);
    // Returns false and leaves out as it was when j is not an object or a field fails. An array,
    // for example, gives the error "expected an object". On success the whole of out is replaced,
    // not merged with what it held.
    static bool decode(const QJsonValue &j, pondry::AppSettings &out, QString &error);
};

// These specializations come after the struct because the enums are nested in it, and each must be
// declared before anything instantiates the traits for its enum. Keep them in this header, so that
// all users of the type see the same table.
template <>
struct pondry::json::EnumTraits<pondry::AppSettings::OutboundClose>
{
    using E = pondry::AppSettings::OutboundClose;
    // The array's length is deduced, so adding a pair needs no count to be changed. Each literal
    // decays to const char *, which gives pairs with words of different lengths one common type.
    static constexpr std::array entries{std::pair{E::automatic, "automatic"}, std::pair{E::always, "always"},
                                        std::pair{E::never, "never"}};
};

template <>
struct pondry::json::EnumTraits<pondry::AppSettings::DoubleClickFiles>
{
    using E = pondry::AppSettings::DoubleClickFiles;
    // The word for doing nothing is "nothing" here but "none" in the table for DoubleClickEdge;
    // the two are not interchangeable in the file.
    static constexpr std::array entries{std::pair{E::open, "open"}, std::pair{E::quickLook, "quickLook"},
                                        std::pair{E::reveal, "reveal"}, std::pair{E::nothing, "nothing"}};
};

template <>
struct pondry::json::EnumTraits<pondry::AppSettings::DoubleClickEdge>
{
    using E = pondry::AppSettings::DoubleClickEdge;
    // The words are file format: changing one would leave files that hold the old word without a
    // matching entry.
    static constexpr std::array entries{std::pair{E::dock, "dock"}, std::pair{E::retract, "retract"},
                                        std::pair{E::none, "none"}};
};

template <>
struct pondry::json::EnumTraits<pondry::AppSettings::ShelfLocation>
{
    using E = pondry::AppSettings::ShelfLocation;
    // Words are paired explicitly, not by position, so reordering the enumerators does not change
    // what a saved word means.
    static constexpr std::array entries{std::pair{E::cursor, "cursor"},         std::pair{E::center, "center"},
                                        std::pair{E::topLeft, "topLeft"},       std::pair{E::topRight, "topRight"},
                                        std::pair{E::bottomLeft, "bottomLeft"}, std::pair{E::bottomRight, "bottomRight"}};
};

template <>
struct pondry::json::EnumTraits<pondry::AppSettings::InboundItems>
{
    using E = pondry::AppSettings::InboundItems;
    // "newShelf" is also a word in the ScreenshotDistribution table. They do not clash, since each
    // table belongs to its own enum type.
    static constexpr std::array entries{std::pair{E::visibleShelf, "visibleShelf"},
                                        std::pair{E::lastActiveShelf, "lastActiveShelf"},
                                        std::pair{E::newShelf, "newShelf"}};
};

template <>
struct pondry::json::EnumTraits<pondry::AppSettings::ModifierKey>
{
    using E = pondry::AppSettings::ModifierKey;
    // These are only the saved names; which physical key each one stands for is not decided here.
    static constexpr std::array entries{std::pair{E::option, "option"}, std::pair{E::control, "control"},
                                        std::pair{E::command, "command"}, std::pair{E::shift, "shift"}};
};

template <>
struct pondry::json::EnumTraits<pondry::AppSettings::NotchHighlight>
{
    using E = pondry::AppSettings::NotchHighlight;
    // "always" and "never" are shared with OutboundClose, but the middle word differs: "hover"
    // here, "automatic" there.
    static constexpr std::array entries{std::pair{E::always, "always"}, std::pair{E::hover, "hover"},
                                        std::pair{E::never, "never"}};
};

template <>
struct pondry::json::EnumTraits<pondry::AppSettings::ScreenshotFormat>
{
    using E = pondry::AppSettings::ScreenshotFormat;
    // The saved word is "jpg"; the table has no entry for the spelling "jpeg".
    static constexpr std::array entries{std::pair{E::png, "png"}, std::pair{E::jpg, "jpg"},
                                        std::pair{E::heic, "heic"}, std::pair{E::tiff, "tiff"},
                                        std::pair{E::pdf, "pdf"}};
};

template <>
struct pondry::json::EnumTraits<pondry::AppSettings::ScreenshotDistribution>
{
    using E = pondry::AppSettings::ScreenshotDistribution;
    // Two words instead of a bool, so a third way of distributing could be added without changing
    // the field's type.
    static constexpr std::array entries{std::pair{E::newShelf, "newShelf"}, std::pair{E::sameShelf, "sameShelf"}};
};
