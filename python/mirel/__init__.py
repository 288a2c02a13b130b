"""Linear-chain CRF sequence labelling: training and tagging.

X is a list of sequences, each a list of tokens, each a list of predicate
strings (or a dict whose keys are the predicates, every value 1); y a list
of label lists, one label per token.

With a feature template, CRF(template=...), the data may instead be a
column file (a token per line, its fields separated by blanks, the label
last; an empty line ends a sentence): fit_columns and predict_columns take
its text or its path.
"""

import os

from ._mirel import (
    MirelError,
    Model,
    TrainOptions,
    predict_marginals as _marginals,
    train as _train,
    train_columns as _train_columns,
)

__all__ = ["CRF", "MirelError"]

# The trainer's options in words, in the order the extension module defines
# them, with its defaults (Mirel_fit's); init_model takes a model file's
# bytes or a fitted CRF to start from.
_DEFAULTS = {
    name: getattr(TrainOptions(), name)
    for name, value in vars(TrainOptions).items()
    if isinstance(value, property)
}
_DEFAULTS["template"] = None
_DEFAULTS["verbose"] = False
# Options of the package itself, not of the trainer.
_OWN = ("template", "verbose")


def _source(source, what):
    """(text, name) of `source`: a str holding a line break, or bytes, is the
    text itself (no name); another str, or a path object, names the file,
    read as bytes as the programs read it, and messages name its path."""
    if isinstance(source, bytes) or (isinstance(source, str) and "\n" in source):
        return source, ""
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as file:
            return file.read(), os.fspath(source)
    raise TypeError(
        "%s must be text (a str with line breaks, or bytes) or a file's path, not %s"
        % (what, type(source).__name__)
    )


class CRF:
    """A linear-chain CRF; see the module's text for the data."""

    def __init__(self, **options):
        self._params = dict(_DEFAULTS)
        self.set_params(**options)
        self._model = None

    # scikit-learn's estimator protocol, without depending on it.
    def get_params(self, deep=True):
        return dict(self._params)

    def set_params(self, **options):
        unknown = sorted(set(options) - set(_DEFAULTS))
        if unknown:
            raise TypeError(
                "unknown option%s %s; the options are %s"
                % ("s" if len(unknown) > 1 else "", ", ".join(unknown), ", ".join(_DEFAULTS))
            )
        self._params.update(options)
        return self

    def _train_options(self):
        options = TrainOptions()
        for name, value in self._params.items():
            if name in _OWN:
                continue
            if name == "init_model" and isinstance(value, CRF):
                value = value._fitted().to_bytes()
            try:
                setattr(options, name, value)
            except TypeError:
                raise TypeError(
                    "option %s=%r has the wrong type (%s); its default is %r"
                    % (name, value, type(value).__name__, _DEFAULTS[name])
                ) from None
        return options

    def fit(self, X, y, X_dev=None, y_dev=None, callback=None):
        """Trains on (X, y); with X_dev and y_dev evaluates on them after each cycle.

        callback(figures), when given, is called after each cycle with a dict
        (cycle, log_likelihood, relative_change, seconds, dev_accuracy);
        returning False stops the training there. On KeyboardInterrupt the
        model of the last finished cycle is kept and the interrupt raised.
        """
        if self._params["template"] is not None:
            raise ValueError("this CRF has a template: it trains on column files, with fit_columns")
        return self._keep(
            _train(X, y, X_dev, y_dev, self._train_options(), bool(self._params["verbose"]), callback)
        )

    def fit_columns(self, data, dev=None, callback=None):
        """Trains on a column file (its text or its path) by the template;
        with dev (another) evaluates on it after each cycle. callback and
        KeyboardInterrupt as for fit. The model keeps the template."""
        if self._params["template"] is None:
            raise ValueError("fit_columns needs a feature template: CRF(template=text or path)")
        template = _source(self._params["template"], "template")
        return self._keep(
            _train_columns(
                _source(data, "data"),
                template,
                None if dev is None else _source(dev, "dev"),
                self._train_options(),
                bool(self._params["verbose"]),
                callback,
            )
        )

    def _keep(self, trained):
        model, stopped = trained
        self._model = model
        if stopped is not None:
            raise stopped
        return self

    def _fitted(self):
        if self._model is None:
            raise ValueError("this CRF has no model yet: call fit or CRF.load first")
        return self._model

    def predict(self, X):
        """The best label sequence of each sequence of X."""
        return self._fitted().predict(X)

    def predict_columns(self, data, labelled=True):
        """The best label sequence of each sentence of a column file (its
        text or its path; the label field last, as Mirel_tag reads it) by
        the model's template. With labelled=False the text has no label
        field: every field is the token's."""
        text, name = _source(data, "data")
        return self._fitted().predict_columns(text, name or "(column text)", bool(labelled))

    def predict_marginals(self, X):
        """Per sequence, per token, a dict of each label's marginal probability."""
        return _marginals(self._fitted(), X)

    def score(self, X, y):
        """Token accuracy of predict(X) against y."""
        predicted = self.predict(X)
        if len(predicted) != len(y):
            raise ValueError("X has %d sequences but y has %d" % (len(predicted), len(y)))
        right = total = 0
        for s, (guess, truth) in enumerate(zip(predicted, y)):
            if len(guess) != len(truth):
                raise ValueError(
                    "sequence %d has %d tokens but %d labels" % (s, len(guess), len(truth))
                )
            right += sum(1 for a, b in zip(guess, truth) if a == b)
            total += len(truth)
        return right / total if total else 0.0

    @property
    def classes_(self):
        return list(self._fitted().labels)

    def save(self, path):
        """Writes the model file, as Mirel_fit writes it (Mirel_tag reads it)."""
        self._fitted().save(str(path))

    @classmethod
    def load(cls, path, **options):
        """A CRF holding the model file at path."""
        crf = cls(**options)
        crf._model = Model.load(str(path))
        return crf

    def __getstate__(self):
        return {
            "params": dict(self._params),
            "model": None if self._model is None else self._model.to_bytes(),
        }

    def __setstate__(self, state):
        self._params = dict(_DEFAULTS)
        self._params.update(state["params"])
        self._model = None if state["model"] is None else Model.from_bytes(state["model"])

    def __repr__(self):
        changed = ", ".join(
            "%s=%r" % (k, v) for k, v in self._params.items() if v != _DEFAULTS[k]
        )
        return "CRF(%s)" % changed
