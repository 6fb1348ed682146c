#include "tag.h"

const QString TagList::AllNotes = QStringLiteral("[All Notes]");
const QString TagList::NoTagNotes = QStringLiteral("[No-Tag Notes]");

TagList::TagList()
{
    reset();
}

TagList::TagList(const TagList &other)
{
    *this = other;
}

TagList &TagList::operator=(const TagList &other)
{
    if (this == &other)
        return *this;
    // A deep copy: two lists never share entries.
    entries.clear();
    entries.reserve(other.entries.size());
    for (const auto &tag : other.entries)
        entries.push_back(std::make_unique<Tag>(*tag));
    return *this;
}

void TagList::reset()
{
    entries.clear();
    auto all = std::make_unique<Tag>();
    all->isSystem = true;
    all->name = AllNotes;
    all->listSelected = true;
    auto none = std::make_unique<Tag>();
    none->isSystem = true;
    none->name = NoTagNotes;
    entries.push_back(std::move(all));
    entries.push_back(std::move(none));
}

int TagList::indexOf(const QString &name) const
{
    for (int i = 0; i < size(); ++i) {
        if (entries[size_t(i)]->name == name)
            return i;
    }
    return -1;
}

Tag *TagList::find(const QString &name) const
{
    const int index = indexOf(name);
    return index < 0 ? nullptr : entries[size_t(index)].get();
}

Tag *TagList::addByName(const QString &name)
{
    if (Tag *existing = find(name))
        return existing;
    return append(name);
}

Tag *TagList::append(const QString &name)
{
    entries.push_back(std::make_unique<Tag>());
    entries.back()->name = name;
    return entries.back().get();
}

void TagList::selectForFilter(const QString &name)
{
    Tag *selected = find(name);
    for (const auto &tag : entries)
        tag->listSelected = tag.get() == selected;
}

QStringList TagList::filterNames() const
{
    QStringList names;
    for (const auto &tag : entries) {
        if (tag->listSelected)
            names << tag->name;
    }
    return names;
}

void TagList::tickFromNote(const QStringList &noteTags)
{
    for (int i = FirstUserTag; i < size(); ++i)
        entries[size_t(i)]->noteTicked =
            noteTags.contains(entries[size_t(i)]->name, Qt::CaseInsensitive);
}

QString TagList::tagsFromTicks() const
{
    QStringList quoted;
    for (int i = FirstUserTag; i < size(); ++i) {
        if (entries[size_t(i)]->noteTicked)
            quoted << QLatin1Char('"') + entries[size_t(i)]->name + QLatin1Char('"');
    }
    return quoted.join(QLatin1String(", "));
}

bool TagList::moveUp(int index)
{
    if (index <= FirstUserTag || index >= size())
        return false;
    std::swap(entries[size_t(index)], entries[size_t(index - 1)]);
    return true;
}

bool TagList::moveDown(int index)
{
    if (index < FirstUserTag || index >= size() - 1)
        return false;
    std::swap(entries[size_t(index)], entries[size_t(index + 1)]);
    return true;
}

bool TagList::removeAt(int index)
{
    if (index < FirstUserTag || index >= size())
        return false;
    entries.erase(entries.begin() + index);
    return true;
}

QStringList TagList::userTagNames() const
{
    QStringList names;
    for (int i = FirstUserTag; i < size(); ++i)
        names << entries[size_t(i)]->name;
    return names;
}
