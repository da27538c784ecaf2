// The process-wide settings libical needs before this program calls it.
#pragma once

// Makes libical report errors through its error state instead of aborting. Safe to call often.
void prepareLibical();
