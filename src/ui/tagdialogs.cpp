#include "tagdialogs.h"

#include "darkstyle.h"
#include "tag.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char *const DarkPanelStyle = "background-color: #101010; color: white;";
const QColor ShadeColor(224, 224, 224);

// The tick a row had when the editor last looked at it, so that a change of
// anything else in the row is not mistaken for a tick or an untick.
constexpr int SeenTickRole = Qt::UserRole + 1;

void fillBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QPushButton *iconButton(const QString &icon, const QString &toolTip, const QString &name)
{
    auto *button = new QPushButton(QIcon(icon), QString());
    button->setToolTip(toolTip);
    button->setObjectName(name);
    return button;
}

bool isTicked(const QListWidgetItem *item)
{
    return item->checkState() == Qt::Checked;
}

} // namespace

// ---------------------------------------------------------------------------

TagLabel::TagLabel(QWidget *parent)
    : QLabel(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    fillBackground(this, Qt::white);
    setCursor(Qt::PointingHandCursor);
}

TagLabel::TagLabel(const QPixmap &pixmap, QWidget *parent)
    : QLabel(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Plain);
    setPixmap(pixmap);
    fillBackground(this, ShadeColor);
    setCursor(Qt::PointingHandCursor);
}

QPoint TagLabel::panelPosition() const
{
    return mapToGlobal(QPoint(0, height()));
}

void TagLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // The label keeps the mouse from the press on; a release after dragging
    // off it is a change of mind, not a click.
    if (rect().contains(event->pos()))
        emit tagLabelClicked();
}

// ---------------------------------------------------------------------------

TagDialog::TagDialog(bool listMode, bool darkMode, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , listMode(listMode)
    , darkMode(darkMode)
    , list(new QListWidget)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Plain);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(tr("Select a tag")));
    layout->addWidget(list, 10);

    if (darkMode) {
        list->setStyleSheet(DarkStyle::list(QStringLiteral("#303030")));
        setStyleSheet(QLatin1String(DarkPanelStyle));
    }

    connect(list, &QListWidget::itemClicked, this, &TagDialog::tagChanged);
    resize(180, 240);
}

void TagDialog::fillTags(const TagList &tags)
{
    list->clear();
    int current = -1;
    for (int i = 0; i < tags.size(); ++i) {
        const Tag *tag = tags.at(i);
        if (!listMode && tag->isSystem)
            continue;
        auto *item = new QListWidgetItem(tag->name.trimmed());
        if (tag->listSelected) {
            item->setBackground(ShadeColor);
            // The dark theme's white text would vanish on the light shade.
            if (darkMode)
                item->setForeground(Qt::black);
            if (current < 0)
                current = list->count();
        }
        list->addItem(item);
    }
    list->setCurrentRow(current);
}

void TagDialog::showAt(const QPoint &globalTopLeft)
{
    move(globalTopLeft);
    show();
    list->setFocus();
}

void TagDialog::tagChanged(QListWidgetItem *item)
{
    if (!item)
        return;
    hide();
    item->setSelected(false);
    emit selectTag(item->text().trimmed());
}

void TagDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        tagChanged(list->currentItem());
        event->accept();
        break;
    case Qt::Key_Escape:
        // The pop-up's own handling closes it.
        QFrame::keyPressEvent(event);
        break;
    default:
        event->accept();
        break;
    }
}

// ---------------------------------------------------------------------------

TagEditDialog::TagEditDialog(bool listMode, bool darkMode, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , listMode(listMode)
    , list(new QListWidget)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Plain);
    list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *okButton = new QPushButton(tr("&Ok"));
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setMaximumWidth(32);
    auto *addButton = iconButton(QStringLiteral(":/note/add.png"), tr("Add a new tag"),
                                 QStringLiteral("addButton"));
    auto *deleteButton = iconButton(QStringLiteral(":/note/delete.png"),
                                    tr("Delete the selected tag"), QStringLiteral("deleteButton"));
    auto *upButton = iconButton(QStringLiteral(":/note/arrow_up.png"), tr("Move the tag up"),
                                QStringLiteral("upButton"));
    auto *downButton = iconButton(QStringLiteral(":/note/arrow_down.png"), tr("Move the tag down"),
                                  QStringLiteral("downButton"));

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addWidget(okButton);
    buttons->addSpacing(8);
    buttons->addWidget(addButton);
    buttons->addWidget(deleteButton);
    buttons->addSpacing(8);
    buttons->addWidget(upButton);
    buttons->addWidget(downButton);
    if (listMode) {
        logicButton = new QPushButton;
        logicButton->setObjectName(QStringLiteral("logicButton"));
        buttons->addSpacing(8);
        buttons->addWidget(logicButton);
        connect(logicButton, &QPushButton::clicked, this, &TagEditDialog::buttonLogicClicked);
    }
    buttons->addStretch();

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(list, 10);
    row->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addLayout(row);

    if (darkMode) {
        list->setStyleSheet(DarkStyle::list(QStringLiteral("#303030")));
        setStyleSheet(QLatin1String(DarkPanelStyle));
    }

    connect(okButton, &QPushButton::clicked, this, &TagEditDialog::okClicked);
    connect(addButton, &QPushButton::clicked, this, &TagEditDialog::buttonAddClicked);
    connect(deleteButton, &QPushButton::clicked, this, &TagEditDialog::buttonDeleteClicked);
    connect(upButton, &QPushButton::clicked, this, &TagEditDialog::buttonUpClicked);
    connect(downButton, &QPushButton::clicked, this, &TagEditDialog::buttonDownClicked);
    connect(list, &QListWidget::itemChanged, this, &TagEditDialog::tagItemChanged);

    askTagName = [this] {
        return QInputDialog::getText(this, QStringLiteral("VantelNotes"), tr("New Tag:"),
                                     QLineEdit::Normal, QString());
    };
    confirmDelete = [this](const QString &name) {
        return QMessageBox::question(this, tr("Delete Tag"),
                                     tr("Are you sure you want to delete tag [") + name +
                                         QStringLiteral("] ?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };

    setAndLogic(false);
    resize(200, 240);
}

void TagEditDialog::fillTags(TagList *tags)
{
    tagList = tags;
    list->clear();
    appendMissingRows();

    int current = -1;
    for (int row = 0; row < list->count(); ++row) {
        const bool system = row < TagList::FirstUserTag;
        if (!listMode && system)
            list->setRowHidden(row, true);
        // A hidden row must not become current, or the keys would act on it.
        if (current < 0 && isTicked(list->item(row)) && (listMode || !system))
            current = row;
    }
    list->setCurrentRow(current);
}

void TagEditDialog::setAndLogic(bool on)
{
    if (!listMode)
        return;
    andLogic = on;
    if (andLogic) {
        logicButton->setIcon(QIcon(QStringLiteral(":/note/search_and.png")));
        logicButton->setToolTip(tr("Show notes that match all selected tags"));
    } else {
        logicButton->setIcon(QIcon(QStringLiteral(":/note/search_or.png")));
        logicButton->setToolTip(tr("Show notes that match any selected tag"));
    }
}

void TagEditDialog::showAt(const QPoint &globalTopLeft)
{
    move(globalTopLeft);
    reopen();
}

void TagEditDialog::reopen()
{
    show();
    list->setFocus();
}

// Rows are built from the tag list, but the list can change behind the
// panel's back while it is open (synchronization adds tags, a modal question
// runs an event loop). A row only stands for an entry while the two agree.
bool TagEditDialog::rowShowsTag(int row) const
{
    return tagList && row >= 0 && row < list->count() && row < tagList->size() &&
        list->item(row)->text() == tagList->at(row)->name.trimmed();
}

QListWidgetItem *TagEditDialog::makeRow(int index) const
{
    const Tag *tag = tagList->at(index);
    auto *item = new QListWidgetItem(tag->name.trimmed());
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    const bool ticked = listMode ? tag->listSelected : tag->noteTicked;
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    item->setData(SeenTickRole, ticked);
    return item;
}

// Gives every entry beyond the last row a row of its own; rows are complete
// before they are inserted so that no tick handling runs for them.
void TagEditDialog::appendMissingRows()
{
    if (!tagList)
        return;
    for (int index = list->count(); index < tagList->size(); ++index)
        list->addItem(makeRow(index));
}

void TagEditDialog::moveRow(int from, int to)
{
    QListWidgetItem *item = list->takeItem(from);
    list->insertItem(to, item);
    list->setCurrentRow(to);
}

void TagEditDialog::okClicked()
{
    hide();
    if (!tagList)
        return;
    for (int row = 0; row < list->count(); ++row) {
        if (!rowShowsTag(row))
            continue;
        Tag *tag = tagList->at(row);
        const bool ticked = isTicked(list->item(row));
        if (listMode)
            tag->listSelected = ticked;
        else if (!tag->isSystem)
            tag->noteTicked = ticked;
    }
    // Rows that no longer match their entry were skipped; the filter must
    // still not end up empty.
    if (listMode && tagList->size() > 0 && tagList->filterNames().isEmpty())
        tagList->at(0)->listSelected = true;
    emit updateTags(listMode && andLogic);
}

void TagEditDialog::keyPressEvent(QKeyEvent *event)
{
    // The list leaves Enter to its parent once it has used it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        okClicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TagEditDialog::buttonAddClicked()
{
    if (tagList && askTagName) {
        const QString name = askTagName().trimmed();
        if (!name.isEmpty()) {
            tagList->append(name);
            // Also covers entries that arrived while the question was open.
            appendMissingRows();
        }
    }
    // The question closed the pop-up.
    reopen();
}

void TagEditDialog::buttonDeleteClicked()
{
    const int row = list->currentRow();
    if (row >= TagList::FirstUserTag && rowShowsTag(row) && confirmDelete) {
        const QString name = tagList->at(row)->name;
        // The question runs an event loop, so the row is checked again after it.
        if (confirmDelete(name) && rowShowsTag(row) && tagList->at(row)->name == name &&
            tagList->removeAt(row)) {
            delete list->takeItem(row);
            emit deleteTag(name);
        }
        appendMissingRows();
    }
    reopen();
}

void TagEditDialog::buttonUpClicked()
{
    const int row = list->currentRow();
    if (row > TagList::FirstUserTag && rowShowsTag(row) && rowShowsTag(row - 1) &&
        tagList->moveUp(row))
        moveRow(row, row - 1);
}

void TagEditDialog::buttonDownClicked()
{
    const int row = list->currentRow();
    if (row >= TagList::FirstUserTag && rowShowsTag(row) && rowShowsTag(row + 1) &&
        tagList->moveDown(row))
        moveRow(row, row + 1);
}

void TagEditDialog::buttonLogicClicked()
{
    setAndLogic(!andLogic);
}

void TagEditDialog::tagItemChanged(QListWidgetItem *item)
{
    // In note mode every tag is ticked on its own.
    if (!listMode || !item)
        return;
    const int row = list->row(item);
    if (row < 0)
        return;
    const bool ticked = isTicked(item);
    if (item->data(SeenTickRole).toBool() == ticked)
        return;
    item->setData(SeenTickRole, ticked);

    // The changes below come back through here, one row at a time; each of
    // them leaves the rule below already satisfied, so they stop at once.
    if (!ticked) {
        // The filter is never left empty: nothing ticked means all notes.
        for (int other = 0; other < list->count(); ++other) {
            if (isTicked(list->item(other)))
                return;
        }
        if (list->count() > 0)
            list->item(0)->setCheckState(Qt::Checked);
        return;
    }
    if (row < TagList::FirstUserTag) {
        // "[All Notes]" and "[No-Tag Notes]" each stand alone.
        for (int other = 0; other < list->count(); ++other) {
            if (other != row)
                list->item(other)->setCheckState(Qt::Unchecked);
        }
    } else {
        for (int system = 0; system < TagList::FirstUserTag && system < list->count(); ++system)
            list->item(system)->setCheckState(Qt::Unchecked);
    }
}
