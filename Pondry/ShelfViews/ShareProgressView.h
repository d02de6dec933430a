#pragma once

#include "api/UploadProgress.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace pondry {

class ShelfViewModel;

// The upload banner at the bottom of a shelf: while an upload runs, its phase, percentage, bar
// and Cancel; once the link is made, a short success line with Open; when it failed, the
// reason in one line with its details behind a button. Nothing at all while no upload is under
// way. It keeps no state: everything comes from the shelf's share state.
class ShareProgressView final : public QWidget
{
    Q_OBJECT

public:
    enum class Line { none, running, done, failed };

    explicit ShareProgressView(ShelfViewModel &vm, QWidget *parent = nullptr);

    // The phase's words, and the whole percentage (truncated, never above 100) when the total
    // is known.
    static QString phaseText(UploadProgress::Phase phase);
    static std::optional<int> percent(const UploadProgress &progress);

    Line line() const { return m_line; }
    // The visible words of the current line, for tests and the accessibility name.
    QString text() const;
    QString percentText() const;
    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *detailsButton() const { return m_details; }
    QPushButton *closeButton() const { return m_close; }

    // Times the banner took a new state to show; what the upload's progress costs the GUI.
    int refreshCount() const { return m_refreshes; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void openLink();
    void showDetails();

    ShelfViewModel &m_vm;
    Line m_line = Line::none;
    int m_refreshes = 0;
    QStackedLayout *m_lines = nullptr;
    QWidget *m_running = nullptr;
    QLabel *m_phase = nullptr;
    QLabel *m_percent = nullptr;
    QPushButton *m_cancel = nullptr;
    QProgressBar *m_bar = nullptr;
    QWidget *m_done = nullptr;
    QLabel *m_doneIcon = nullptr;
    QPushButton *m_open = nullptr;
    QWidget *m_failed = nullptr;
    QLabel *m_failedIcon = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_details = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace pondry
