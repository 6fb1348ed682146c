/*
 * Builds the debug window, a text browser above a right-aligned Close button with dark colours on
 * request. requested() reads the environment, and appendLog adds text only while the window is
 * visible, so lines sent before showing or after closing are dropped rather than kept.
 */
#include "debugdialog.h"

#include "windowtitle.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTextBrowser>

DebugDialog::DebugDialog(bool darkMode, QWidget *parent)
    : QDialog(parent)
    , browser(new QTextBrowser)
{
    setWindowTitle(ProductName + QStringLiteral(" - Debug Window"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    // Stretch factor 10 gives the browser nearly all the height; the button row keeps its natural
    // size.
    layout->addWidget(browser, 10);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(10);
    auto *close = new QPushButton(QStringLiteral("&Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);
    if (darkMode) {
        setStyleSheet(QStringLiteral("background-color: #101010; color: white;"));
        browser->setStyleSheet(QStringLiteral("background-color: #202020; color: white;"));
    }
    resize(400, 400);
}

bool DebugDialog::requested()
{
    // Exactly "1": "1 ", "01" or "true" do not count.
    return qgetenv("VANTELNOTES_DEBUG") == "1";
}

void DebugDialog::appendLog(const QString &text)
{
    if (isVisible())
        browser->append(text);
}
