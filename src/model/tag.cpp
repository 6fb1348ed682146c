/*
 * Keeps the tag entries as owned pointers in user order, beside a name index whose per-name count
 * lets find return a name's single holder without a scan, scanning in list order only for
 * duplicated names. Every step that adds or drops an entry goes through indexAdded or indexRemoved
 * so the counts stay exact; moves only swap pointers and leave the index valid. User-tag loops and
 * edits start at FirstUserTag, which keeps the two pseudo-tags in place.
 */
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
    // Without this check, clearing entries would destroy the very tags about to be copied.
    if (this == &other)
        return *this;
    // A deep copy: two lists never share entries.
    entries.clear();
    byName.clear();
    entries.reserve(other.entries.size());
    byName.reserve(int(other.entries.size()));
    for (const auto &tag : other.entries) {
        entries.push_back(std::make_unique<Tag>(*tag));
        indexAdded(entries.back().get());
    }
    return *this;
}

void TagList::indexAdded(Tag *tag)
{
    Named &named = byName[tag->name];
    // Only the first entry of a name becomes `only`; a second one just raises the count, and
    // `only` is read again only once the count is back to one.
    if (named.count++ == 0)
        named.only = tag;
}

void TagList::indexRemoved(const Tag *tag)
{
    const auto it = byName.find(tag->name);
    if (it == byName.end())
        return;
    // Called after the entry has left entries, so the scan below sees only the remaining holders;
    // when three shared a name and one goes, `only` stays stale but unused, since find scans while
    // the count exceeds one.
    if (--it->count == 0) {
        byName.erase(it);
    } else if (it->count == 1) {
        // Two entries shared the name: the other one is now the only one.
        for (const auto &entry : entries) {
            if (entry.get() != tag && entry->name == tag->name)
                it->only = entry.get();
        }
    }
}

void TagList::reset()
{
    entries.clear();
    byName.clear();
    auto all = std::make_unique<Tag>();
    all->isSystem = true;
    all->name = AllNotes;
    all->listSelected = true;
    auto none = std::make_unique<Tag>();
    none->isSystem = true;
    none->name = NoTagNotes;
    entries.push_back(std::move(all));
    entries.push_back(std::move(none));
    for (const auto &entry : entries)
        indexAdded(entry.get());
}

int TagList::indexOf(const QString &name) const
{
    const Tag *tag = find(name);
    if (!tag)
        return -1;
    // A linear walk by pointer identity; with duplicate names this is the position of the first
    // holder in current order.
    for (int i = 0; i < size(); ++i) {
        if (entries[size_t(i)].get() == tag)
            return i;
    }
    return -1;
}

Tag *TagList::find(const QString &name) const
{
    const auto it = byName.constFind(name);
    if (it == byName.constEnd())
        return nullptr;
    if (it->count == 1)
        return it->only;
    for (const auto &entry : entries) {
        if (entry->name == name)
            return entry.get();
    }
    return nullptr;
}

Tag *TagList::addByName(const QString &name)
{
    if (Tag *existing = find(name))
        return existing;
    return append(name);
}

Tag *TagList::append(const QString &name)
{
    // A tag text such as 'a, ""' holds an empty name; no one could pick such a tag.
    if (name.isEmpty())
        return nullptr;
    entries.push_back(std::make_unique<Tag>());
    entries.back()->name = name;
    indexAdded(entries.back().get());
    return entries.back().get();
}

void TagList::selectForFilter(const QString &name)
{
    // An unknown name gives null, so every entry, pseudo-tags included, ends up deselected.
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
    // Matching ignores case although find does not: a note tagged "Work" ticks a user entry named
    // "work", and ticks both of two entries that differ only in case.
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
    // Index 2 may not move up, which would displace "[No-Tag Notes]" at 1; moveDown likewise
    // refuses the last entry.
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
    // Moved out before the erase so the tag still lives while indexRemoved reads its name; it is
    // freed when this scope ends.
    const std::unique_ptr<Tag> removed = std::move(entries[size_t(index)]);
    entries.erase(entries.begin() + index);
    indexRemoved(removed.get());
    return true;
}

QStringList TagList::userTagNames() const
{
    QStringList names;
    for (int i = FirstUserTag; i < size(); ++i)
        names << entries[size_t(i)]->name;
    return names;
}
