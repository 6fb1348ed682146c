#pragma once

class Harness;

// The note editor with its highlighter on a made-up 1 MB note (loading it, a
// keystroke in the middle, a change of the search words) and a 1,000-item
// list note filled into the check-list view. Each is timed until the shown
// widget has repainted. The measures do not depend on the collection size.
void runEditorMeasures(Harness &harness);
