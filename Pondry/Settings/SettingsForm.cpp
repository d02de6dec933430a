/*
 * Lays out a settings pane as plates of rows and keeps the bound controls in step with the model.
 * A user's change goes through change(), which hands the model a whole edited copy of the
 * settings. The model's settingsChanged signal runs refresh(), which calls the stored refreshers
 * to reload the controls. The refreshers of switches and sliders block signals while they set the
 * value, so a reload doesn't write settings back.
 */
#include "Settings/SettingsForm.h"

#include "Common/AppModel.h"
#include "Common/FormSection.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pondry {

namespace {

// Sliders hold whole numbers, so 0 to 1 is spread over this many steps: a stored 0.25 sits at
// position 250, and position 333 writes 0.333.
constexpr int sliderSteps = 1000;

} // namespace

QIcon tintedSymbol(const QString &symbol, const QColor &color, int size)
{
    if (SymbolIcon::icon(symbol).isNull())
        return {};
    QIcon icon;
    // One pixmap for each pixel ratio, so the icon has a sharp version on double-density screens
    // too.
    for (qreal ratio : {1.0, 2.0})
        icon.addPixmap(SymbolIcon::pixmap(symbol, size, color, ratio));
    return icon;
}

SettingsForm::SettingsForm(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // This stretch must stay the last item: addSection() inserts at count() - 1 to land in front
    // of it.
    m_layout->addStretch(1);
    connect(&model, &AppModel::settingsChanged, this, &SettingsForm::refresh);
}

const AppSettings &SettingsForm::settingsNow() const
{
    return m_model.settings();
}

void SettingsForm::change(const std::function<void(AppSettings &)> &edit)
{
    // The edit works on a copy of the current settings, so the fields it leaves alone keep their
    // values.
    AppSettings settings = m_model.settings();
    edit(settings);
    m_model.setSettings(settings);
}

QWidget *SettingsForm::addSection(const QString &header)
{
    // With only the stretch present this is 0, so the first section gets no gap above it.
    const int at = m_layout->count() - 1; // before the closing stretch
    if (at > 0)
        m_layout->insertSpacing(at, FormSection::gap);
    // The count is read again, since the gap and the header each push the stretch one place on.
    if (!header.isEmpty())
        m_layout->insertWidget(m_layout->count() - 1, FormSection::header(header));
    auto *plate = new FormSection;
    m_rows = new QGridLayout(plate);
    m_rows->setContentsMargins(FormSection::marginX, FormSection::marginY, FormSection::marginX, FormSection::marginY);
    m_rows->setHorizontalSpacing(16);
    m_rows->setVerticalSpacing(FormSection::rowSpacing);
    m_rows->setColumnStretch(0, 1);
    m_layout->insertWidget(m_layout->count() - 1, plate);
    return plate;
}

QLabel *SettingsForm::addRow(const QString &label, QWidget *control)
{
    if (!m_rows)
        addSection();
    // Rows are only ever appended. An empty QGridLayout already reports one row, so the first
    // control lands in row 1 and row 0 stays empty.
    const int row = m_rows->rowCount();
    auto *text = new QLabel(label);
    text->setTextFormat(Qt::PlainText);
    text->setBuddy(control);
    m_rows->addWidget(text, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Pickers share the column's width, so their edges line up; fixed-size controls sit right.
    if (qobject_cast<QComboBox *>(control))
        m_rows->addWidget(control, row, 1, Qt::AlignVCenter);
    else
        m_rows->addWidget(control, row, 1, Qt::AlignRight | Qt::AlignVCenter);
    return text;
}

void SettingsForm::addWidget(QWidget *widget)
{
    if (!m_rows)
        addSection();
    m_rows->addWidget(widget, m_rows->rowCount(), 0, 1, 2);
}

QLabel *SettingsForm::addNote(const QString &text)
{
    QLabel *note = TextStyle::label(text, TextStyle::Style::caption, TextStyle::Tone::secondary);
    note->setWordWrap(true);
    addWidget(note);
    return note;
}

QCheckBox *SettingsForm::addSwitch(const QString &label, const QString &name, SettingsField<bool> field)
{
    auto *box = new QCheckBox(label);
    box->setObjectName(name);
    addWidget(box);
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) { change([&](AppSettings &s) { field.set(s, on); }); });
    onRefresh([this, box, field] {
        const QSignalBlocker blocker(box);
        box->setChecked(field.get(settingsNow()));
    });
    return box;
}

QSlider *SettingsForm::addSlider(const QString &label, const QString &name, SettingsField<double> field)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    slider->setRange(0, sliderSteps);
    slider->setMinimumWidth(220);
    addRow(label, slider);
    connect(slider, &QSlider::valueChanged, this, [this, field](int value) {
        change([&](AppSettings &s) { field.set(s, double(value) / sliderSteps); });
    });
    onRefresh([this, slider, field] {
        const QSignalBlocker blocker(slider);
        // A stored value outside the range is shown at the nearest end, 1.7 at position 1000, but
        // isn't itself corrected.
        slider->setValue(int(std::lround(std::clamp(field.get(settingsNow()), 0.0, 1.0) * sliderSteps)));
    });
    return slider;
}

void SettingsForm::enableWhile(QWidget *widget, SettingsField<bool> field)
{
    onRefresh([this, widget, field] { widget->setEnabled(field.get(settingsNow())); });
}

void SettingsForm::onRefresh(std::function<void()> refresh)
{
    // Run at once so a new control shows the stored value. The list only grows, so widgets a
    // refresher captures must live as long as the form.
    refresh();
    m_refreshers.append(std::move(refresh));
}

void SettingsForm::refresh()
{
    // A refresher may rebuild rows and so add refreshers: run the ones there were.
    const auto refreshers = m_refreshers;
    for (const auto &r : refreshers)
        r();
}

} // namespace pondry
