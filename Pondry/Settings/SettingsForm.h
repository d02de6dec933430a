#pragma once

#include "Settings/SettingsField.h"

#include <QColor>
#include <QComboBox>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QSignalBlocker>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QGridLayout;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace pondry {

class AppModel;

// A symbol drawn in one colour, for icons that must follow a light or dark palette.
QIcon tintedSymbol(const QString &symbol, const QColor &color, int size = 16);

// A settings pane in the grouped style: sections of rows on a rounded plate, each section with
// an optional header. Controls are bound to one settings field each: they show the stored value
// whenever the settings change, and a change by the user assigns the settings with that one
// field changed. Each bound control is named after its field, so tests can find it.
class SettingsForm : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsForm(AppModel &model, QWidget *parent = nullptr);

    AppModel &model() const { return m_model; }
    // Assigns the settings with the change made.
    void change(const std::function<void(AppSettings &)> &edit);

    // Starts a new section; rows go to the last section started.
    QWidget *addSection(const QString &header = {});
    // A row with a label on the left and the control on the right; returns the label.
    QLabel *addRow(const QString &label, QWidget *control);
    // A row of the section's whole width.
    void addWidget(QWidget *widget);
    // An explanatory note in the caption font and the secondary colour.
    QLabel *addNote(const QString &text);

    QCheckBox *addSwitch(const QString &label, const QString &name, SettingsField<bool> field);
    // A slider over 0 to 1 that writes on every move.
    QSlider *addSlider(const QString &label, const QString &name, SettingsField<double> field);

    template <class T>
    QComboBox *addPicker(const QString &label, const QString &name, SettingsField<T> field,
                         const QList<QPair<QString, T>> &choices)
    {
        auto *box = new QComboBox;
        box->setObjectName(name);
        std::vector<T> values;
        for (const auto &[text, value] : choices) {
            box->addItem(text);
            values.push_back(value);
        }
        addRow(label, box);
        connect(box, &QComboBox::activated, this, [this, field, values](int index) {
            if (index >= 0 && index < int(values.size()))
                change([&](AppSettings &s) { field.set(s, values[size_t(index)]); });
        });
        onRefresh([this, box, field, values] {
            const T stored = field.get(settingsNow());
            int index = -1;
            for (size_t i = 0; i < values.size(); ++i) {
                if (values[i] == stored)
                    index = int(i);
            }
            const QSignalBlocker blocker(box);
            box->setCurrentIndex(index);
        });
        return box;
    }

    // Enables the widget only while the switch field is on.
    void enableWhile(QWidget *widget, SettingsField<bool> field);

    // Runs whenever the settings change (and once now), after the bound controls.
    void onRefresh(std::function<void()> refresh);
    void refresh();

protected:
    const AppSettings &settingsNow() const;

private:
    AppModel &m_model;
    QVBoxLayout *m_layout = nullptr;
    QGridLayout *m_rows = nullptr;
    QList<std::function<void()>> m_refreshers;
};

} // namespace pondry
