#include "Settings/ShortcutRecorder.h"

#include "Common/HotKeyCenterInterface.h"
#include "Common/Palette.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace pondry {

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// The stored key code of a key press: the X11 keysym where the platform gives one (it names the
// key whatever Shift did to the symbol), else Qt's key.
std::optional<quint32> keyCodeOf(const QKeyEvent *event)
{
    if (event->nativeVirtualKey() != 0) {
        if (const auto code = KeyCombo::keyCodeForKeysym(event->nativeVirtualKey()))
            return code;
    }
    return KeyCombo::keyCodeForQtKey(event->key());
}

} // namespace

ShortcutRecorder::ShortcutRecorder(std::function<HotKeyCenterInterface *()> hotKeys, QWidget *parent)
    : QWidget(parent)
    , m_hotKeys(std::move(hotKeys))
{
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(150, 22);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tr("Shortcut"));
}

ShortcutRecorder::~ShortcutRecorder()
{
    // The global shortcuts must never stay paused behind a recorder that is gone.
    if (m_recording) {
        m_recording = false;
        if (HotKeyCenterInterface *center = m_hotKeys ? m_hotKeys() : nullptr)
            center->setPaused(false);
    }
}

void ShortcutRecorder::setCombo(const std::optional<KeyCombo> &combo)
{
    m_combo = combo;
    update();
}

QString ShortcutRecorder::text() const
{
    if (m_recording)
        return tr("Type shortcut…");
    if (!m_combo)
        return tr("Record Shortcut");
    return m_combo->displayString();
}

void ShortcutRecorder::startRecording()
{
    setFocus(Qt::MouseFocusReason);
    setRecording(true);
}

void ShortcutRecorder::stopRecording()
{
    setRecording(false);
}

void ShortcutRecorder::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    update();
    if (HotKeyCenterInterface *center = m_hotKeys ? m_hotKeys() : nullptr)
        center->setPaused(recording);
}

bool ShortcutRecorder::event(QEvent *event)
{
    // Taken before any shortcut of the window: Ctrl+W and the like are recorded, not run.
    if (event->type() == QEvent::ShortcutOverride && m_recording) {
        event->accept();
        return true;
    }
    // Tab too is recorded, rather than moving the focus on.
    if (event->type() == QEvent::KeyPress && m_recording) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorder::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    startRecording();
}

bool ShortcutRecorder::handleRecordingKey(QKeyEvent *event)
{
    const int key = event->key();
    // A modifier alone is the start of a combination: keep waiting for the key.
    if (isModifierKey(key))
        return false;
    if (key == Qt::Key_Escape) {
        setRecording(false);
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        setRecording(false);
        m_onChange(std::nullopt);
        return true;
    }
    const std::optional<quint32> code = keyCodeOf(event);
    // A key the stored form has no code for cannot be a shortcut: keep waiting.
    if (!code)
        return false;
    const KeyCombo combo{*code, KeyCombo::modifiersFromQt(event->modifiers())};
    setRecording(false);
    m_onChange(combo);
    return true;
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!m_recording) {
        // Reached with Tab, the field records as a click would have it.
        if (event->modifiers() == Qt::NoModifier
            && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            setRecording(true);
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    handleRecordingKey(event);
    event->accept();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent *event)
{
    setRecording(false);
    QWidget::focusOutEvent(event);
}

void ShortcutRecorder::hideEvent(QHideEvent *event)
{
    setRecording(false);
    QWidget::hideEvent(event);
}

void ShortcutRecorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    const QPalette &colors = palette();
    const QColor accent = colors.color(QPalette::Highlight);
    const QColor ink = colors.color(QPalette::WindowText);
    painter.fillPath(shape, m_recording ? Palette::withOpacity(accent, 0.15) : colors.color(QPalette::Base));
    painter.setPen(QPen(m_recording ? accent : Palette::withOpacity(ink, 0.25), 1));
    painter.drawPath(shape);

    QFont font = this->font();
    font.setPixelSize(12);
    painter.setFont(font);
    const bool placeholder = !m_recording && !m_combo;
    painter.setPen(placeholder ? Palette::withOpacity(ink, 0.55) : colors.color(QPalette::Text));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace pondry
