// A native module for the Node diff driver: `map(path)` maps a regular file shared and gives it as
// an ArrayBuffer (null when it cannot), which Node cannot do itself. The harness's progress slot
// and results buffer are such files: a store into them needs no system call, and its pages
// outlive the process, however it ends.
//
// It is built with the program and embedded in it, and loaded by node through Node-API, whose
// few functions it uses are declared here as that stable C interface defines them, so that no
// Node headers are needed to build it.

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

typedef struct napi_env__* napi_env;
typedef struct napi_value__* napi_value;
typedef struct napi_callback_info__* napi_callback_info;
typedef int napi_status;  // 0 is napi_ok
typedef napi_value (*napi_callback)(napi_env env, napi_callback_info info);
typedef void (*napi_finalize)(napi_env env, void* data, void* hint);

napi_status napi_get_cb_info(napi_env env, napi_callback_info info, size_t* argc, napi_value* argv,
                             napi_value* this_arg, void** data);
napi_status napi_get_value_string_utf8(napi_env env, napi_value value, char* buf, size_t bufsize,
                                       size_t* result);
napi_status napi_create_external_arraybuffer(napi_env env, void* data, size_t length,
                                             napi_finalize finalize_cb, void* finalize_hint,
                                             napi_value* result);
napi_status napi_get_null(napi_env env, napi_value* result);
napi_status napi_create_function(napi_env env, const char* name, size_t length, napi_callback cb,
                                 void* data, napi_value* result);
napi_status napi_set_named_property(napi_env env, napi_value object, const char* name,
                                    napi_value value);

static void unmap(napi_env env, void* data, void* hint) {
  (void)env;
  munmap(data, (size_t)hint);
}

static napi_value map_file(napi_env env, napi_callback_info info) {
  napi_value none = NULL;
  if (napi_get_null(env, &none) != 0) return NULL;
  size_t argc = 1;
  napi_value arg = NULL;
  if (napi_get_cb_info(env, info, &argc, &arg, NULL, NULL) != 0 || argc < 1) return none;
  char path[4096];
  size_t length = 0;
  if (napi_get_value_string_utf8(env, arg, path, sizeof path, &length) != 0 ||
      length + 1 >= sizeof path)
    return none;
  int fd;
  do {
    fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return none;
  struct stat info_of_file;
  if (fstat(fd, &info_of_file) != 0 || !S_ISREG(info_of_file.st_mode) ||
      info_of_file.st_size <= 0) {
    close(fd);
    return none;
  }
  const size_t size = (size_t)info_of_file.st_size;
  void* data = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (data == MAP_FAILED) return none;
  napi_value buffer = NULL;
  if (napi_create_external_arraybuffer(env, data, size, unmap, (void*)size, &buffer) != 0) {
    munmap(data, size);
    return none;
  }
  return buffer;
}

__attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,
                                                                          napi_value exports) {
  napi_value map = NULL;
  if (napi_create_function(env, "map", 3, map_file, NULL, &map) == 0)
    napi_set_named_property(env, exports, "map", map);
  return exports;
}
