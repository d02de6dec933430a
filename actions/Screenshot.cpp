/*
 * Takes a screenshot with an external tool and stores it in the given folder in the chosen format.
 * captureNow checks folder, format and tool, lets the tool write a PNG into a temporary folder,
 * tells a cancelled capture from a failed one, and has writeImage produce the final file under a
 * free name. The result is an error, an empty optional for a cancelled capture, or the path of the
 * new file. capture does the same on a worker.
 */
#include "actions/Screenshot.h"

#include "actions/ActionWorkers.h"
#include "actions/FileOperations.h"
#include "actions/FileTree.h"
#include "actions/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cerrno>

namespace pondry::Screenshot {

namespace {

constexpr int maxNameAttempts = 100;

QByteArray writerFormat(Format format)
{
    switch (format) {
    case Format::png:
        return "png";
    case Format::jpg:
        return "jpeg";
    case Format::heic:
        return "heic";
    case Format::tiff:
        return "tiff";
    case Format::pdf:
        return "pdf";
    }
    return {};
}

QString formatTitle(Format format)
{
    return json::toString(format).toUpper();
}

// Writes the captured PNG as `format` into a file that must not exist yet. Nothing, EEXIST
// (the name was taken meanwhile) or an error text.
std::optional<QString> writeImage(const QString &capture, const QString &target, Format format,
                                  bool *nameTaken)
{
    *nameTaken = false;
    // PNG needs no decoding: the tool's file is copied as it is, and FileTree::copy itself creates
    // the target exclusively.
    if (format == Format::png) {
        int error = 0;
        const auto failure = FileTree::copy(capture, target, &error);
        *nameTaken = error == EEXIST;
        return failure;
    }
    QImage image(capture, "png");
    if (image.isNull())
        return QStringLiteral("The captured image could not be read.");
    QFile file(target);
    // NewOnly refuses an existing file, so a failed open with something at that name is taken as a
    // lost race and reported through nameTaken.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *nameTaken = file.exists();
        return file.errorString();
    }
    bool written = false;
    QString error;
    if (format == Format::pdf) {
        // One page the size of the image, one point per pixel.
        QPdfWriter pdf(&file);
        // At 72 dots per inch a device pixel equals a point, so an image of 800 by 600 pixels is
        // drawn 800 by 600 points large.
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(image.size()), QPageSize::Point));
        pdf.setPageMargins(QMarginsF());
        QPainter painter;
        written = painter.begin(&pdf);
        if (written) {
            painter.drawImage(QRect(QPoint(0, 0), image.size()), image);
            written = painter.end();
        }
        error = QStringLiteral("The PDF could not be written.");
    } else {
        QImageWriter writer(&file, writerFormat(format));
        if (format == Format::jpg)
            image = image.convertToFormat(QImage::Format_RGB32); // JPEG has no alpha
        written = writer.write(image);
        error = writer.errorString();
    }
    // Buffered bytes may still fail to be written, for instance on a full disk, so flush has a say
    // in the result too.
    if (written)
        written = file.flush();
    file.close();
    if (!written) {
        file.remove();
        return error;
    }
    return std::nullopt;
}

} // namespace

QString fileName(const QString &prefix, const QDateTime &date, Format format)
{
    // all_of is true for an empty prefix as well, so empty and blank ones both get the default. In
    // the name below, a time of 9:07:02 reads 09.07.02.
    const bool blank = std::all_of(prefix.begin(), prefix.end(),
                                   [](QChar c) { return c == u' ' || c == u'\t'; });
    const QString start = blank ? QStringLiteral("Screenshot") : prefix;
    // toString with a pattern is locale-independent: ASCII digits, Gregorian calendar.
    return start + u' ' + date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"))
           + u'.' + json::toString(format);
}

bool canWrite(Format format)
{
    // Neither goes through QImageWriter; the other formats depend on the image plugins installed.
    if (format == Format::png || format == Format::pdf)
        return true;
    return QImageWriter::supportedImageFormats().contains(writerFormat(format));
}

Captured captureNow(Mode mode, Format format, bool excludeShadows, const QString &prefix,
                    const QString &folder, const std::optional<ScreenshotTool> &tool,
                    const QDateTime &date)
{
    if (!QDir().mkpath(folder))
        return FileOperationError::other(
            QStringLiteral("The folder “%1” could not be created.").arg(folder));
    // Tested before the tool starts, so nobody takes a capture that cannot be saved afterwards.
    if (!canWrite(format)) {
        QStringList usable;
        for (Format f : json::allCases<Format>()) {
            if (canWrite(f))
                usable.append(formatTitle(f));
        }
        return FileOperationError::other(
            QStringLiteral("Screenshots can't be saved as %1 on this system. Choose %2 instead.")
                .arg(formatTitle(format), usable.join(QStringLiteral(", "))));
    }
    if (!tool)
        return FileOperationError::other(QStringLiteral(
            "No screen-capture tool is installed. Install gnome-screenshot, spectacle, maim, scrot "
            "or ImageMagick."));

    // The tool writes PNG into a private folder; the file the user sees appears whole or not at all.
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        return FileOperationError::other(scratch.errorString());
    const QString capture = scratch.filePath(QStringLiteral("capture.png"));

    ProcessRunner::Request request;
    request.program = tool->program;
    request.arguments = tool->arguments(mode, excludeShadows, capture);
    const ProcessRunner::Outcome outcome = ProcessRunner::run(request);
    const bool captured = QFileInfo(capture).isFile() && QFileInfo(capture).size() > 0;
    // No image means cancelled when the tool ended with 0 or, outside Mode::screen, with one of
    // its cancelStatuses. If those contain 1, a status of 1 without a file is a cancel in the
    // other modes but goes on to toolFailure in Mode::screen.
    if (outcome.started && !captured
        && (outcome.status == 0
            || (mode != Mode::screen && tool->cancelStatuses.contains(outcome.status))))
        return std::optional<QString>();
    if (auto failure = FileOperations::toolFailure(outcome))
        return *failure;
    if (!captured)
        return std::optional<QString>();

    const QString name = fileName(prefix, date, format);
    // Another program may take the name between uniqueDestination and the exclusive creation; the
    // next round then picks a fresh one. Other errors end the loop at once.
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        const QString target = FileOperations::uniqueDestination(QDir(folder).filePath(name));
        bool nameTaken = false;
        const auto failure = writeImage(capture, target, format, &nameTaken);
        if (!failure)
            return std::optional<QString>(target);
        if (!nameTaken)
            return FileOperationError::other(*failure);
    }
    return FileOperationError::other(QStringLiteral("No free name for the screenshot."));
}

QFuture<Captured> capture(Mode mode, Format format, bool excludeShadows, const QString &prefix,
                          const QString &folder, std::optional<ScreenshotTool> tool)
{
    // Read here rather than on the worker, so the file name carries the time of the request even
    // if the job has to wait.
    const QDateTime now = QDateTime::currentDateTime();
    return ActionWorkers::run(
        [=] { return captureNow(mode, format, excludeShadows, prefix, folder, tool, now); });
}

} // namespace pondry::Screenshot
