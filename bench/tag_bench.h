#pragma once

class Harness;
class QString;

// Reading a database whose notes carry many distinct tags: one note per tag,
// every tag also in the tag list, as the program saves them. A tag list that
// looks names up one by one makes this grow with the square of the tags.
void runTagMeasures(Harness &harness, int tagCount, const QString &workFolder);
