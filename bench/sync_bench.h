#pragma once

class Harness;

// Synchronisation with an account of 5,000 notes of about 1 KB each, served
// over TLS by a local HTTPS server running in a thread of its own:
//   sync_first_5000     an empty collection until every note is in the list
//                       and the database is saved (with the longest stall
//                       of the event loop meanwhile, sync_first_5000_max_stall_ms)
//   sync_idle_pass_5000 a pass in which nothing changed
//   sync_push_one_edit  from the edit-settle timer firing to the modify
//                       reply applied
void runSyncMeasures(Harness &harness);
