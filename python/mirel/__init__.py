"""Linear-chain CRF sequence labelling: training and tagging.

X is a list of sequences, each a list of tokens, each a list of predicate
strings (or a dict whose keys are the predicates, every value 1); y a list
of label lists, one label per token.
"""

from ._mirel import MirelError, Model, TrainOptions, predict_marginals as _marginals, train as _train

__all__ = ["CRF", "MirelError"]

# The trainer's options in words, in the order the extension module defines
# them, with its defaults (Mirel_fit's); init_model takes a model file's
# bytes or a fitted CRF to start from.
_DEFAULTS = {
    name: getattr(TrainOptions(), name)
    for name, value in vars(TrainOptions).items()
    if isinstance(value, property)
}
_DEFAULTS["verbose"] = False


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
            if name == "verbose":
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
        model, stopped = _train(
            X, y, X_dev, y_dev, self._train_options(), bool(self._params["verbose"]), callback
        )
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
