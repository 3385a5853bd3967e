/*
 * Creates each class's type object from its spec on the first request and keeps it in the
 * description. A failed creation leaves the stored type null, so a later request tries again. The
 * failure surfaces as RuntimeError, with the interpreter's own error as its cause.
 */
#include "classes.h"

#include "py_ref.h"

namespace nolra_py {

PyObject* class_object(ClassDescription& description) {
  if (description.type != nullptr) return description.type;
  description.type = PyType_FromSpec(description.spec);
  if (description.type != nullptr) return description.type;

  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalizing turns the fetched value into an exception instance, which is what can become the
  // cause.
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef cause(value);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s",
               description.name);
  if (cause) {
    PyObject *new_type, *new_value, *new_traceback;
    PyErr_Fetch(&new_type, &new_value, &new_traceback);
    PyErr_NormalizeException(&new_type, &new_value, &new_traceback);
    PyException_SetCause(new_value, cause.release());
    PyErr_Restore(new_type, new_value, new_traceback);
  }
  return nullptr;
}

}  // namespace nolra_py
