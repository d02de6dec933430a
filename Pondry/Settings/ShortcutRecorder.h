#pragma once

#include "model/KeyCombo.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace pondry {

class HotKeyCenterInterface;

// Shows a global shortcut and records a new one: a click (or Space once focused) starts recording, the next key press
// with its modifiers ends it and is reported. Escape cancels; Backspace or Delete clears. The
// recorder checks nothing itself. While it records, the global shortcuts are paused, so an
// assigned combination reaches the recorder instead of running its action; losing focus,
// being hidden (the window closed) or destroyed (the section switched) ends the recording.
class ShortcutRecorder : public QWidget
{
    Q_OBJECT

public:
    using Handler = std::function<void(const std::optional<KeyCombo> &combo)>;

    // hotKeys is asked for when recording starts or ends; it may return none.
    explicit ShortcutRecorder(std::function<HotKeyCenterInterface *()> hotKeys, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    void setCombo(const std::optional<KeyCombo> &combo);
    const std::optional<KeyCombo> &combo() const { return m_combo; }
    // Called at most once per key press: none when cleared, the combination when recorded.
    void setOnChange(Handler handler) { m_onChange = std::move(handler); }

    bool isRecording() const { return m_recording; }
    void startRecording();
    void stopRecording();

    // What the field shows.
    QString text() const;

    QSize sizeHint() const override { return {150, 22}; }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setRecording(bool recording);
    // True when the key press was taken as the end of a recording.
    bool handleRecordingKey(QKeyEvent *event);

    std::function<HotKeyCenterInterface *()> m_hotKeys;
    std::optional<KeyCombo> m_combo;
    Handler m_onChange = [](const std::optional<KeyCombo> &) {};
    bool m_recording = false;
};

} // namespace pondry
