// The server versions whose files are read; a file's version decides its page and
// catalog layout.
#pragma once

// Server versions (0 = unknown / detect).
enum ServerVersion { SV_UNKNOWN = 0, SV_65 = 1, SV_70 = 2, SV_2000 = 3, SV_2005 = 4, SV_2008 = 5 };
