// The extension module mirel._mirel: the library's Model, training and
// tagging, with the conversion of Python lists done here in one pass.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mirel/error.h"
#include "mirel/model.h"

namespace py = pybind11;

namespace {

std::string place(std::size_t sequence, std::size_t token) {
    return "sequence " + std::to_string(sequence) + ", token " + std::to_string(token);
}

// The UTF-8 of str `object` (cached in the object by Python); the messages
// are made only when the object is not a str, as this runs per predicate.
std::string_view textOf(PyObject* object, const char* what, std::size_t sequence, std::size_t token) {
    if (!PyUnicode_Check(object)) {
        throw py::type_error(std::string(what) + " of " + place(sequence, token) + " must be a str, not " +
                             Py_TYPE(object)->tp_name);
    }
    // An ASCII str holds its UTF-8 in the object itself.
    if (PyUnicode_IS_COMPACT_ASCII(object)) {
        return std::string_view(static_cast<const char*>(PyUnicode_DATA(object)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(object)));
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (!data) throw py::error_already_set();
    return std::string_view(data, static_cast<std::size_t>(size));
}

// `object` when it is a list or a tuple; `what()` names it in the error.
template <class What>
PyObject* sequenceOf(PyObject* object, What what) {
    if (!PyList_Check(object) && !PyTuple_Check(object)) {
        throw py::type_error(what() + " must be a list, not " + Py_TYPE(object)->tp_name);
    }
    return object;
}

// A dict value that stands for a present predicate: 1 (or 1.0, or True).
bool isOne(PyObject* value) {
    if (PyLong_CheckExact(value)) {
        int overflow = 0;
        return PyLong_AsLongAndOverflow(value, &overflow) == 1 && overflow == 0;
    }
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value) == 1.0;
    if (!PyLong_Check(value) && !PyFloat_Check(value)) return false;
    const py::int_ one(1);
    const int equal = PyObject_RichCompareBool(value, one.ptr(), Py_EQ);
    if (equal < 0) throw py::error_already_set();
    return equal == 1;
}

// Appends token `t` of sequence `s`: a list of predicate strings, or a dict
// whose keys are the predicates (every value 1).
void addToken(mirel::SequenceBatch& batch, PyObject* token, std::size_t s, std::size_t t) {
    if (PyList_Check(token) || PyTuple_Check(token)) {
        const Py_ssize_t count = PySequence_Fast_GET_SIZE(token);
        PyObject** items = PySequence_Fast_ITEMS(token);
        for (Py_ssize_t p = 0; p < count; ++p) batch.addPredicate(textOf(items[p], "a predicate", s, t));
    } else if (PyDict_Check(token)) {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t position = 0;
        while (PyDict_Next(token, &position, &key, &value)) {
            if (!isOne(value)) {
                throw py::value_error("token " + std::to_string(t) + " of sequence " + std::to_string(s) +
                                      ": the value of predicate " + py::repr(key).cast<std::string>() + " is " +
                                      py::repr(value).cast<std::string>() + "; only 1 is supported");
            }
            batch.addPredicate(textOf(key, "a predicate", s, t));
        }
    } else {
        throw py::type_error("token " + std::to_string(t) + " of sequence " + std::to_string(s) +
                             " must be a list of str or a dict, not " + Py_TYPE(token)->tp_name);
    }
    batch.endToken();
}

// Appends sequence `s` of X (named `name`), a list of tokens.
void addSequence(mirel::SequenceBatch& batch, PyObject* sequence, std::size_t s, const char* name) {
    PyObject* tokens = sequenceOf(sequence, [&] { return "sequence " + std::to_string(s) + " of " + name; });
    const Py_ssize_t length = PySequence_Fast_GET_SIZE(tokens);
    PyObject** items = PySequence_Fast_ITEMS(tokens);
    for (Py_ssize_t t = 0; t < length; ++t) addToken(batch, items[t], s, static_cast<std::size_t>(t));
    batch.endSequence();
}

mirel::SequenceBatch toBatch(py::handle X, const char* name) {
    PyObject* sequences = sequenceOf(X.ptr(), [&] { return std::string(name); });
    mirel::SequenceBatch batch;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequences);
    PyObject** items = PySequence_Fast_ITEMS(sequences);
    for (Py_ssize_t s = 0; s < count; ++s) addSequence(batch, items[s], static_cast<std::size_t>(s), name);
    return batch;
}

std::vector<std::vector<std::string>> toLabels(py::handle y, const char* name) {
    PyObject* sequences = sequenceOf(y.ptr(), [&] { return std::string(name); });
    std::vector<std::vector<std::string>> labels;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequences);
    PyObject** items = PySequence_Fast_ITEMS(sequences);
    labels.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t s = 0; s < count; ++s) {
        PyObject* tokens = sequenceOf(items[s], [&] { return "sequence " + std::to_string(s) + " of " + name; });
        const Py_ssize_t length = PySequence_Fast_GET_SIZE(tokens);
        PyObject** tokenItems = PySequence_Fast_ITEMS(tokens);
        std::vector<std::string>& row = labels.emplace_back();
        for (Py_ssize_t t = 0; t < length; ++t) {
            row.emplace_back(textOf(tokenItems[t], "the label", static_cast<std::size_t>(s), static_cast<std::size_t>(t)));
        }
    }
    return labels;
}

mirel::TrainingSet toTrainingSet(py::handle X, py::handle y, const char* xName, const char* yName) {
    const mirel::SequenceBatch batch = toBatch(X, xName);
    const std::vector<std::vector<std::string>> labels = toLabels(y, yName);
    if (batch.sequenceCount() != labels.size()) {
        throw py::value_error(std::string(xName) + " has " + std::to_string(batch.sequenceCount()) + " sequences but " +
                              yName + " has " + std::to_string(labels.size()));
    }
    mirel::TrainingSet set;
    for (std::size_t s = 0; s < labels.size(); ++s) {
        if (batch.tokenCount(s) != labels[s].size()) {
            throw py::value_error("sequence " + std::to_string(s) + " of " + xName + " has " +
                                  std::to_string(batch.tokenCount(s)) + " tokens but " + yName + " gives " +
                                  std::to_string(labels[s].size()) + " labels");
        }
        if (labels[s].empty()) throw py::value_error("sequence " + std::to_string(s) + " of " + xName + " is empty");
        set.add(batch, s, labels[s]);
    }
    return set;
}

// Lines to standard output when verbose; after each cycle the Python
// callback, with the interpreter lock, and a look for KeyboardInterrupt.
class PythonSink : public mirel::Sink {
public:
    PythonSink(bool verbose, py::object callback) : verbose_(verbose), callback_(std::move(callback)) {}
    void write(std::string_view text) override {
        if (verbose_) std::fwrite(text.data(), 1, text.size(), stdout);
    }
    bool cycle(const mirel::CycleFigures& figures) override {
        const py::gil_scoped_acquire lock;
        try {
            if (!callback_.is_none()) {
                py::dict info;
                info["cycle"] = figures.cycle;
                info["log_likelihood"] = figures.logLikelihood;
                info["relative_change"] = figures.relativeChange;
                info["seconds"] = figures.seconds;
                if (figures.testAccuracy >= 0) info["dev_accuracy"] = figures.testAccuracy / 100.0;
                const py::object answer = callback_(info);
                if (!answer.is_none() && !answer.cast<bool>()) return false;
            }
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        } catch (py::error_already_set& error) {
            pending_ = std::move(error);
            return false;
        }
        return true;
    }
    // The exception the callback or a signal raised, if any.
    std::optional<py::error_already_set>& pending() { return pending_; }

private:
    bool verbose_;
    py::object callback_;
    std::optional<py::error_already_set> pending_;
};

// One str object per label of `model`, shared by every token that has it.
std::vector<py::str> labelObjects(const mirel::Model& model) {
    const std::vector<std::string> names = model.labels();
    return std::vector<py::str>(names.begin(), names.end());
}

// About this many predicates make a chunk (some 8,000 tokens of 17): its
// buffers stay small, and threads tagging at once take the lock in turns a
// few times per call rather than once per sequence.
constexpr std::size_t kChunkPredicates = 131072;

// One item per sequence of X: `tag(batch)` tags a batch of sequences with
// the interpreter lock released, `row(length, output, at)` makes a
// sequence's item from the output with it held, `at` its first token.
// X goes in chunks, each converted with the lock held: threads tagging at
// once hold the lock only for converting and making lists, in turns.
template <class Tag, class Row>
py::list inChunks(py::handle X, Tag tag, Row row) {
    sequenceOf(X.ptr(), [] { return std::string("X"); });
    // X's sequences as they are now, kept alive: X may change while the
    // lock is released.
    const py::tuple sequences = py::reinterpret_steal<py::tuple>(PySequence_Tuple(X.ptr()));
    if (!sequences) throw py::error_already_set();
    const std::size_t count = static_cast<std::size_t>(PyTuple_GET_SIZE(sequences.ptr()));
    py::list result(count);
    mirel::SequenceBatch batch;
    for (std::size_t first = 0, next = 0; first < count; first = next) {
        batch.clear();
        while (next < count && batch.predicateTotal() < kChunkPredicates) {
            addSequence(batch, PyTuple_GET_ITEM(sequences.ptr(), next), next, "X");
            ++next;
        }
        const auto output = [&] {
            const py::gil_scoped_release unlocked;
            return tag(batch);
        }();
        std::size_t at = 0;
        for (std::size_t s = 0; s < batch.sequenceCount(); ++s) {
            PyList_SET_ITEM(result.ptr(), first + s, row(batch.tokenCount(s), output, at).release().ptr());
            at += batch.tokenCount(s);
        }
    }
    return result;
}

py::list newList(std::size_t size) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(size));
    if (!list) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(list);
}

// A list of the labels of `length` tokens from `ids[at]` on, one str
// object per label (`labels` by id; "" for a token with no label).
class LabelRows {
public:
    explicit LabelRows(const mirel::Model& model) : labels_(labelObjects(model)) {}
    py::list operator()(std::size_t length, const std::vector<std::int32_t>& ids, std::size_t at) const {
        py::list row = newList(length);
        for (std::size_t t = 0; t < length; ++t) {
            const std::int32_t id = ids[at + t];
            PyObject* label = id >= 0 ? labels_[static_cast<std::size_t>(id)].ptr() : none_.ptr();
            Py_INCREF(label);
            PyList_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(t), label);
        }
        return row;
    }

private:
    std::vector<py::str> labels_;
    py::str none_{""};
};

py::list predictLabels(const mirel::Model& model, py::handle X) {
    return inChunks(
        X, [&](const mirel::SequenceBatch& batch) { return model.tagBatch(batch); }, LabelRows(model));
}

// The labels of column text's sentences by the model's template; the text is
// read and tagged with the interpreter lock released.
py::list predictColumns(const mirel::Model& model, const std::string& columnText, const std::string& name,
                        bool labelled) {
    mirel::SequenceBatch batch;
    std::vector<std::int32_t> ids;
    {
        const py::gil_scoped_release unlocked;
        batch = model.columnBatch(columnText, name, labelled);
        ids = model.tagBatch(batch);
    }
    const LabelRows row(model);
    py::list result = newList(batch.sequenceCount());
    for (std::size_t s = 0, at = 0; s < batch.sequenceCount(); at += batch.tokenCount(s), ++s) {
        PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(s), row(batch.tokenCount(s), ids, at).release().ptr());
    }
    return result;
}

// Trains with the interpreter lock released; returns the model of the last
// finished cycle with the exception that stopped the training, or None.
py::tuple trainWith(const mirel::TrainingSet& data, const mirel::TrainingSet* dev, const mirel::TrainOptions& options,
                    bool verbose, py::object callback) {
    PythonSink sink(verbose, std::move(callback));
    std::optional<mirel::Model> model;
    {
        const py::gil_scoped_release unlocked;
        model.emplace(mirel::train(data, options, dev, &sink));
    }
    py::object pending = py::none();
    if (sink.pending()) pending = sink.pending()->value();
    return py::make_tuple(std::move(*model), pending);
}

py::list predictMarginals(const mirel::Model& model, py::handle X) {
    const std::vector<py::str> labels = labelObjects(model);
    return inChunks(
        X, [&](const mirel::SequenceBatch& batch) { return model.marginalsBatch(batch); },
        [&](std::size_t length, const std::vector<double>& marginals, std::size_t at) {
            py::list row = newList(length);
            const double* value = marginals.data() + at * labels.size();
            for (std::size_t t = 0; t < length; ++t) {
                py::dict token;
                for (const py::str& label : labels) token[label] = *value++;
                PyList_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(t), token.release().ptr());
            }
            return row;
        });
}

}  // namespace

PYBIND11_MODULE(_mirel, module) {
    module.doc() = "Linear-chain CRF training and tagging";
    static py::exception<mirel::Error> error(module, "MirelError", PyExc_ValueError);
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer) std::rethrow_exception(pointer);
        } catch (const mirel::Error& caught) {
            error(caught.what());
        }
    });

    py::class_<mirel::TrainOptions>(module, "TrainOptions")
        .def(py::init<>())
        .def_readwrite("variance", &mirel::TrainOptions::variance)
        .def_readwrite("penalty", &mirel::TrainOptions::penalty)
        .def_readwrite("l1", &mirel::TrainOptions::l1)
        .def_readwrite("max_iterations", &mirel::TrainOptions::maxIterations)
        .def_readwrite("initial_weight", &mirel::TrainOptions::initialWeight)
        .def_readwrite("lbfgs_epsilon", &mirel::TrainOptions::lbfgsEpsilon)
        .def_readwrite("stop_epsilon", &mirel::TrainOptions::stopEpsilon)
        .def_readwrite("lbfgs_memory", &mirel::TrainOptions::lbfgsMemory)
        .def_readwrite("scaling", &mirel::TrainOptions::scaling)
        .def_readwrite("feature_threshold", &mirel::TrainOptions::featureThreshold)
        .def_readwrite("context_threshold", &mirel::TrainOptions::contextThreshold)
        .def_readwrite("edge_features", &mirel::TrainOptions::edgeFeatures)
        .def_readwrite("bigram_state_features", &mirel::TrainOptions::bigramStateFeatures)
        .def_readwrite("threads", &mirel::TrainOptions::threads)
        .def_readwrite("edge_weight", &mirel::TrainOptions::edgeWeight)
        .def_readwrite("compact", &mirel::TrainOptions::compact)
        .def_readwrite("debug_level", &mirel::TrainOptions::debugLevel)
        .def_readwrite("init_model", &mirel::TrainOptions::initModel)
        .def_readwrite("chunks", &mirel::TrainOptions::chunks)
        .def_readwrite("scheme", &mirel::TrainOptions::scheme)
        .def_readwrite("best_model", &mirel::TrainOptions::bestModel);

    py::class_<mirel::Model>(module, "Model")
        .def_static("load", [](const std::string& path) { return mirel::Model::load(path); })
        .def_static("from_bytes", [](const py::bytes& bytes) { return mirel::Model::fromBytes(std::string(bytes)); })
        .def("to_bytes", [](const mirel::Model& model) { return py::bytes(model.bytes()); })
        .def("save", &mirel::Model::save, py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("labels", &mirel::Model::labels)
        .def("predict", &predictLabels)
        .def("predict_columns", &predictColumns, py::arg("text"), py::arg("name") = "(column text)",
             py::arg("labelled") = true);

    module.def("predict_marginals", &predictMarginals, py::arg("model"), py::arg("X"));

    module.def(
        "train",
        [](py::handle X, py::handle y, py::handle xDev, py::handle yDev, const mirel::TrainOptions& options,
           bool verbose, py::object callback) {
            const mirel::TrainingSet data = toTrainingSet(X, y, "X", "y");
            std::optional<mirel::TrainingSet> dev;
            if (!xDev.is_none() || !yDev.is_none()) {
                if (xDev.is_none() || yDev.is_none()) throw py::value_error("X_dev and y_dev come together");
                dev.emplace(toTrainingSet(xDev, yDev, "X_dev", "y_dev"));
            }
            return trainWith(data, dev ? &*dev : nullptr, options, verbose, std::move(callback));
        },
        py::arg("X"), py::arg("y"), py::arg("X_dev"), py::arg("y_dev"), py::arg("options"), py::arg("verbose"),
        py::arg("callback"));

    module.def(
        "train_columns",
        // Each text comes with its name for messages ("" when it is no file's).
        [](std::pair<std::string, std::string> data, std::pair<std::string, std::string> templateSource,
           std::optional<std::pair<std::string, std::string>> dev, const mirel::TrainOptions& options, bool verbose,
           py::object callback) {
            std::optional<mirel::TrainingSet> dataSet, devSet;
            {
                const py::gil_scoped_release unlocked;
                const auto& [templateText, templateName] = templateSource;
                dataSet.emplace(mirel::TrainingSet::fromColumns(std::move(data.first), templateText,
                                                                std::move(data.second), templateName));
                if (dev) {
                    devSet.emplace(mirel::TrainingSet::fromColumns(std::move(dev->first), templateText,
                                                                   std::move(dev->second), templateName));
                }
            }
            return trainWith(*dataSet, devSet ? &*devSet : nullptr, options, verbose, std::move(callback));
        },
        py::arg("data"), py::arg("template"), py::arg("dev"), py::arg("options"), py::arg("verbose"),
        py::arg("callback"));
}
