// What every class of the module is made of: its description, its type
// object created on first use, and instances that own one C++ value.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <utility>

#include "boundary.h"

namespace nolra_py {

// One class of the module. Its type object is created from `spec` on the
// first request in the process and then shared by every module object.
// Every spec has the name "builtins.<name>", no base-type flag, no instance
// dictionary, no weak references and no cycle-collector tracking.
struct ClassDescription {
  const char* name;
  PyType_Spec* spec;
  PyObject* type = nullptr;  // set on first creation, never released
};

// The class object, created on first use. Returns a borrowed reference, or
// nullptr with RuntimeError "An error occurred while initializing class X"
// set, caused by the interpreter's own error.
PyObject* class_object(ClassDescription& description);

// The layout of every instance of the module's classes: the object header,
// then the C++ value the instance owns (a shared handle).
template <class T>
struct Holder {
  PyObject ob_base;  // PyObject_HEAD, spelled out
  T value;
};

// A new instance of `type` owning `value`; nullptr with the interpreter's
// error set when allocation fails (the value is then released).
template <class T>
PyObject* new_holder(PyTypeObject* type, T value) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  new (&reinterpret_cast<Holder<T>*>(self)->value) T(std::move(value));
  return self;
}

template <class T>
PyObject* new_holder(ClassDescription& description, T value) {
  PyObject* type = class_object(description);
  if (type == nullptr) return nullptr;
  return new_holder(reinterpret_cast<PyTypeObject*>(type), std::move(value));
}

// tp_dealloc of a holder class.
template <class T>
void dealloc_holder(PyObject* self) {
  reinterpret_cast<Holder<T>*>(self)->value.~T();
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap types own a reference to their type
}

// The value of the receiver of a method or property (or of an argument that
// must be one of the module's classes), after checking that it is an
// instance of the class; nullptr with TypeError (the cast text) set
// otherwise.
template <class T>
const T* receiver_value(PyObject* obj, ClassDescription& description) {
  PyObject* type = class_object(description);
  if (type == nullptr) return nullptr;
  if (!PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(type))) {
    raise_cast_error(obj, description.name);
    return nullptr;
  }
  return &reinterpret_cast<Holder<T>*>(obj)->value;
}

}  // namespace nolra_py
