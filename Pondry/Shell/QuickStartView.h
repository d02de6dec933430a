#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace pondry {

class AppModel;

// The first-run introduction in the "Getting Started with Pondry" window: a welcome page,
// three features to try (shaking a dragged file open a shelf, share links, clipboard history)
// and a page about the tray item. "Done" or "Skip" marks it as seen and closes the window.
class QuickStartView : public QWidget
{
    Q_OBJECT

public:
    explicit QuickStartView(AppModel &model, int pages = 5, QWidget *parent = nullptr);

    int page() const { return m_page; }
    int pageCount() const { return m_pages; }
    // Open shelves counted when the shake page was last entered.
    int baseline() const { return m_baseline; }
    // A shelf opened since the shake page was entered.
    bool shakeSucceeded() const;

    void go(int page);
    void advance();
    void back();
    // Records Quick Start as seen and closes its window.
    void finish();

    // "Example.txt" in the data folder's Temporary folder, written first when missing; an
    // existing file is never rewritten.
    QString exampleFilePath() const;

    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *skipButton() const { return m_skip; }
    QLabel *shakeText() const { return m_shakeText; }
    QWidget *successMark() const { return m_successMark; }
    QCheckBox *clipboardSwitch() const { return m_clipboardSwitch; }
    QLabel *clipboardCaption() const { return m_clipboardCaption; }

    static inline const QString exampleText = QStringLiteral("This is an example file. Drop it anywhere.");

private:
    QWidget *makeWelcomePage();
    QWidget *makeShakePage();
    QWidget *makeLinksPage();
    QWidget *makeClipboardPage();
    QWidget *makeTrayPage();
    QWidget *makeBottomBar();
    void refresh();

    AppModel &m_model;
    const int m_pages;
    int m_page = 0;
    int m_baseline = 0;

    QStackedWidget *m_stack = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_primary = nullptr;
    QWidget *m_dots = nullptr;
    QLabel *m_shakeText = nullptr;
    QWidget *m_successMark = nullptr;
    QCheckBox *m_clipboardSwitch = nullptr;
    QLabel *m_clipboardCaption = nullptr;
};

} // namespace pondry
