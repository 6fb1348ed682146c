#pragma once

#include "notedatabase.h"

class QIODevice;

// parseDatabase reads a file with one of two readers: a scanner that takes the
// bytes of files in exactly the shape databaseText writes, and QXmlStreamReader
// for everything else. Both are declared here so that tests can run each one
// alone and compare them; the program itself only calls parseDatabase.

// How much the scanner reads at a time: few reads for a large file, and a
// buffer that is small beside the notes. Only a single element larger than
// this grows the buffer.
constexpr int DatabaseScanChunk = 1 << 20;

// Reads the device with the scanner only. Returns false, with `content` left
// empty and the device somewhere past its position, as soon as anything is
// not in the shape the scanner knows: the streaming reader then decides.
bool scanDatabase(QIODevice *device, const NoteFileSettings &fs, DatabaseContent *content,
                  int chunkSize = DatabaseScanChunk);
// Reads the device with QXmlStreamReader only.
DatabaseReadResult streamDatabase(QIODevice *device, const NoteFileSettings &fs,
                                  DatabaseContent *content, QString *errorText = nullptr);
