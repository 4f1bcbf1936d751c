/*
 * Machine-dependent JNI definitions for 64-bit Windows, read by the JDK's
 * jni.h when the library is cross-built with MinGW-w64. Written from the
 * JNI type sizes: jbyte 8, jint 32 and jlong 64 bits, all signed.
 */
#ifndef VORN_WIN32_JNI_MD_H
#define VORN_WIN32_JNI_MD_H

#if !defined(_WIN64)
#error "this jni_md.h describes 64-bit Windows only"
#endif

/* Native methods are found by their undecorated export names. */
#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
/* Win64 has a single calling convention, so nothing to spell out. */
#define JNICALL

typedef signed char jbyte;
typedef int jint;
typedef long long jlong;

#ifdef __cplusplus
static_assert(sizeof(jbyte) == 1 && sizeof(jint) == 4 && sizeof(jlong) == 8, "JNI primitive sizes");
#else
_Static_assert(sizeof(jbyte) == 1 && sizeof(jint) == 4 && sizeof(jlong) == 8,
               "JNI primitive sizes");
#endif

#endif /* VORN_WIN32_JNI_MD_H */
