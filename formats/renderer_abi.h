/* The entry table of a renderer module: a shared library that marquelin-fit
   loads only when a picture is asked for, so that a report, JSON or summary
   run loads no drawing toolkit. The module exports one C function,
   marquelin_renderer_table(), returning a table of named renderers; the
   program refuses a table whose abi_version differs from its own. A render
   call returns 0 and encoded bytes (released with the table's release), or
   non-zero and a message in error. Plain C, so the table survives compilers. */
#ifndef MARQUELIN_FORMATS_RENDERER_ABI_H
#define MARQUELIN_FORMATS_RENDERER_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a struct below changes its layout or meaning. */
#define MARQUELIN_RENDERER_ABI_VERSION 3u
#define MARQUELIN_RENDERER_TABLE_SYMBOL "marquelin_renderer_table"

typedef struct MarquelinRenderRequest {
  const void* analysis_state;  /* the completed run's marquelin::TAnalysisState */
  size_t analysis_state_size;  /* its sizeof, which the module checks against its own */
  const char* options;         /* renderer-specific settings, "" when none */
} MarquelinRenderRequest;

typedef struct MarquelinRenderResult {
  unsigned char* bytes; /* the encoded picture, owned by the module until released */
  size_t size;
  char error[512];      /* why the call failed, when it returns non-zero */
} MarquelinRenderResult;

typedef int (*MarquelinRenderFunction)(const MarquelinRenderRequest* request, MarquelinRenderResult* result);

typedef struct MarquelinRenderer {
  const char* name;    /* what the program asks for: "roc-png", "zroc-png", ... */
  const char* summary; /* one line for messages and listings */
  MarquelinRenderFunction render;
} MarquelinRenderer;

typedef struct MarquelinRendererTable {
  uint32_t abi_version;   /* MARQUELIN_RENDERER_ABI_VERSION of the module's build */
  uint32_t renderer_count;
  const MarquelinRenderer* renderers;
  void (*release)(unsigned char* bytes); /* frees a result's bytes */
} MarquelinRendererTable;

typedef const MarquelinRendererTable* (*MarquelinRendererTableFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
