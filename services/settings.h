// Settings of the front end that the services read. The front end writes them: its command line
// ("--texture-detail", "--debug", "--super-debug") and its settings pages, at start-up before
// the first resource is loaded and whenever the user changes them; nothing here resets them.
#pragma once

// Finest mip levels dropped from loaded textures and images, 0..10: 10 - "Model Texture Detail",
// or the "--texture-detail" option. Read by the texture manager at every load. Default 0.
extern int texture_detail;

// Verbosity of diagnostic log lines: 0 (the default) writes none, 1 with "--debug", 2 with
// "--super-debug". Read by the texture manager and every module with debug lines.
extern int debug_level;
