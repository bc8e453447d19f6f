#pragma once
// Unpacking a zip archive into the save area, for zip_unzip.

// Unpacks the archive (its name in the save area when the file is there,
// else in the bundle) into the folder of the save area, the empty folder
// being the save area itself. Returns the number of entries unpacked: those
// of 0 bytes (folders among them) count without being written; entries that
// cannot be read or written, or whose names would leave the folder, do not
// count. Returns 0 when the archive cannot be opened, and when its entries
// would write more than one extraction may (see the source): the extraction
// stops at the first entry that would pass that bound, and the entries
// written before it stay.
int Command_Unzip(const char* archive, const char* folder);
