/*
 * The plug-in ABI of the request server's sibling libraries on Linux.
 *
 * A sibling library is a shared object with one of the file names below. It exports, with C
 * linkage and the platform's C calling convention (every result a 32-bit integer):
 *
 *   RegisterClient(NimGuid* uid)                      the library writes a client id into *uid
 *   UnRegisterClient(const NimGuid* uid)              forgets that client id
 *   ProcessRequest(const NimGuid* uid, intptr_t appHandle, const NimVariant* request,
 *                  NimVariant* response, <folder>)    answers by setting *response
 *
 * and optionally the procedures without arguments dxInitializeGDIPlus (called after loading)
 * and dxFinalizeGDIPlus (called before unloading); the server calls them only for
 * "NimDataNimC_X.DLL" and "NimDataZAW.DLL".
 *
 * <folder> is the folder the library was loaded from (empty for the server's own folder), in one
 * of two forms: "NimDataNimC_X.DLL" and "NimDataZAW.DLL" receive a `const NimVariant*` holding it
 * as a string; the five others receive it as a `NimStr` (null for an empty folder).
 *
 * Strings (NimStr) are UTF-8, NUL-terminated, with their byte length stored in the 4 bytes before
 * the first character; they are allocated with nim_str_alloc and released with nim_str_free (the C
 * library's heap, shared by every module of the process). A variant owns the string it holds:
 * the server frees the response string after copying it out, so a library that sets *response
 * first releases its old content with nim_variant_clear.
 */
#ifndef NIM_SIBLING_H
#define NIM_SIBLING_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The GUID in the Windows in-memory layout: D1, D2, D3 in host (little-endian) order. */
typedef struct NimGuid {
    uint32_t D1;
    uint16_t D2;
    uint16_t D3;
    uint8_t D4[8];
} NimGuid;

typedef char* NimStr;

/* Variant types, with the automation values. */
enum {
    NIM_VT_EMPTY = 0,
    NIM_VT_I4 = 3,    /* lVal */
    NIM_VT_R8 = 5,    /* dblVal */
    NIM_VT_BSTR = 8   /* strVal, a NimStr */
};

/* 24 bytes as the 64-bit automation variant: the type, three reserved words, a 16-byte value. */
typedef struct NimVariant {
    uint16_t vt;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t reserved3;
    union {
        int32_t lVal;
        double dblVal;
        NimStr strVal;
        void* pad[2];
    } u;
} NimVariant;

typedef int32_t (*NimRegisterClientProc)(NimGuid* uid);
typedef int32_t (*NimUnRegisterClientProc)(const NimGuid* uid);
typedef int32_t (*NimProcessRequestVariantPathProc)(const NimGuid* uid, intptr_t appHandle,
                                                    const NimVariant* request, NimVariant* response,
                                                    const NimVariant* folder);
typedef int32_t (*NimProcessRequestStringPathProc)(const NimGuid* uid, intptr_t appHandle,
                                                   const NimVariant* request, NimVariant* response,
                                                   NimStr folder);
typedef void (*NimGdiPlusProc)(void);

#define NIM_EXPORT_REGISTER_CLIENT "RegisterClient"
#define NIM_EXPORT_UNREGISTER_CLIENT "UnRegisterClient"
#define NIM_EXPORT_PROCESS_REQUEST "ProcessRequest"
#define NIM_EXPORT_INITIALIZE_GDIPLUS "dxInitializeGDIPlus"
#define NIM_EXPORT_FINALIZE_GDIPLUS "dxFinalizeGDIPlus"

/* The seven file names. The first two take the folder as a variant. */
#define NIM_LIB_NIMC "NimDataNimC_X.DLL"
#define NIM_LIB_ZAW "NimDataZAW.DLL"
#define NIM_LIB_STLK "NimDataSTLK.DLL"
#define NIM_LIB_SQL "NimDataSQL.DLL"
#define NIM_LIB_CORVID "SQLCorvidBridge.DLL"
#define NIM_LIB_NIMBRIDGE "SQLNimBridge.DLL"
#define NIM_LIB_NIMRES "SQLNimRes.DLL"

#define NIM_STR_HEADER sizeof(uint32_t)

/* A new string of `len` bytes copied from `text`; null when out of memory or too long. */
static inline NimStr nim_str_alloc(const char* text, uint32_t len) {
    if (len > UINT32_MAX - NIM_STR_HEADER - 1) return NULL;
    char* block = (char*)malloc(NIM_STR_HEADER + (size_t)len + 1);
    if (!block) return NULL;
    memcpy(block, &len, NIM_STR_HEADER);
    if (len) memcpy(block + NIM_STR_HEADER, text, len);
    block[NIM_STR_HEADER + len] = '\0';
    return block + NIM_STR_HEADER;
}

static inline uint32_t nim_str_len(const NimStr s) {
    uint32_t len = 0;
    if (s) memcpy(&len, s - NIM_STR_HEADER, NIM_STR_HEADER);
    return len;
}

static inline void nim_str_free(NimStr s) {
    if (s) free(s - NIM_STR_HEADER);
}

static inline void nim_variant_clear(NimVariant* v) {
    if (v->vt == NIM_VT_BSTR) nim_str_free(v->u.strVal);
    memset(v, 0, sizeof *v);
}

/* Clears `v`, then makes it hold a copy of `text`; returns 0 when out of memory (v stays empty). */
static inline int nim_variant_set_string(NimVariant* v, const char* text, uint32_t len) {
    nim_variant_clear(v);
    NimStr s = nim_str_alloc(text, len);
    if (!s) return 0;
    v->vt = NIM_VT_BSTR;
    v->u.strVal = s;
    return 1;
}

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(NimGuid) == 16, "GUID layout");
static_assert(sizeof(NimVariant) == 24, "variant layout");
#else
_Static_assert(sizeof(NimGuid) == 16, "GUID layout");
_Static_assert(sizeof(NimVariant) == 24, "variant layout");
#endif

#endif /* NIM_SIBLING_H */
