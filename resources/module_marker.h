/* The resource that tells jox a file is this installer module: RCDATA of
   this id holding exactly this text (no terminating zero). jox sfx refuses
   a --module without it, so that a wrong file is not turned into an
   installer that cannot run. Read by quillo-sfx.rc and cli/sfx_module.cpp;
   plain #defines only, as the resource compiler reads it too. */
#define QUILLO_MODULE_MARKER_ID 7301
#define QUILLO_MODULE_MARKER_TEXT "Quillo SFX installer module"
