#pragma once

#include "actions/FileOperationError.h"
#include "actions/ScreenshotMode.h"
#include "actions/ScreenshotTool.h"
#include "model/AppSettings.h"
#include "model/Expected.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

// Takes one screenshot with the desktop's capture tool and writes it under a dated, unique name.
namespace pondry::Screenshot {

using Format = AppSettings::ScreenshotFormat;

// "<prefix or Screenshot> yyyy-MM-dd at HH.mm.ss.<format>", in local time.
QString fileName(const QString &prefix, const QDateTime &date, Format format);

// Whether this system can write screenshots in `format`.
bool canWrite(Format format);

// The new file; nothing when the user cancelled (the tool ended without an image). Errors:
// the folder or the file cannot be made, the format cannot be written here, no tool is
// installed, or the tool failed (as a compress failure with its own words).
using Captured = Expected<std::optional<QString>, FileOperationError>;

// `date` names the file: the moment the capture was asked for.
Captured captureNow(Mode mode, Format format, bool excludeShadows, const QString &prefix,
                    const QString &folder, const std::optional<ScreenshotTool> &tool,
                    const QDateTime &date);

// The same on the action workers, named after now; `tool` defaults to the first one installed.
QFuture<Captured> capture(Mode mode, Format format, bool excludeShadows, const QString &prefix,
                          const QString &folder,
                          std::optional<ScreenshotTool> tool = ScreenshotTool::firstInstalled());

} // namespace pondry::Screenshot
