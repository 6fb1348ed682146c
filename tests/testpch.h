// Qt's test headers, which every suite includes, compiled once for all of
// them.
#include <QtTest>
