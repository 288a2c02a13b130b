"""The Python package against the programs: the same model file as
Mirel_fit, the same labels as Mirel_tag; round trips, threads, stopping
and bad input."""

import os
import pathlib
import pickle
import re
import signal
import subprocess
import threading

import pytest

import mirel

SOURCE = os.environ.get("MIREL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE, "examples")
FIT = os.environ.get("MIREL_FIT", "Mirel_fit")
TAG = os.environ.get("MIREL_TAG", "Mirel_tag")


def read_data(path):
    """A data file's sequences as (X, y): the first field of a line is its label."""
    X, y, tokens, labels = [], [], [], []
    with open(path) as lines:
        for line in lines:
            fields = line.split()
            if not fields:
                if tokens:
                    X.append(tokens)
                    y.append(labels)
                    tokens, labels = [], []
                continue
            labels.append(fields[0])
            tokens.append(fields[1:])
    if tokens:
        X.append(tokens)
        y.append(labels)
    return X, y


@pytest.fixture(scope="module")
def train():
    return read_data(os.path.join(EXAMPLES, "train.txt"))


@pytest.fixture(scope="module")
def test():
    return read_data(os.path.join(EXAMPLES, "test.txt"))


@pytest.fixture(scope="module")
def fitted(train):
    return mirel.CRF(max_iterations=5).fit(*train)


def run(program, *arguments, cwd):
    subprocess.run([program, *arguments], cwd=cwd, check=True, stdout=subprocess.DEVNULL)


@pytest.mark.parametrize("threads", [1, 4])
def test_model_file_and_labels_are_the_programs(train, test, tmp_path, threads):
    crf = mirel.CRF(max_iterations=8, threads=threads, variance=20.0)
    crf.fit(*train)
    crf.save(tmp_path / "ours.txt")
    run(FIT, "-i", "8", "-x", str(threads), "-v", "20", os.path.join(EXAMPLES, "train.txt"), "model.txt",
        cwd=tmp_path)
    assert (tmp_path / "ours.txt").read_bytes() == (tmp_path / "model.txt").read_bytes()

    run(TAG, os.path.join(EXAMPLES, "test.txt"), "model.txt", "pred.txt", cwd=tmp_path)
    predicted = [line.split(" ")[0] for line in (tmp_path / "pred.txt").read_text().splitlines() if line]
    assert [label for sequence in crf.predict(test[0]) for label in sequence] == predicted


def test_non_ascii_predicates_are_their_utf8(tmp_path):
    X = [[["w=Über", "p=NN"], ["w=naïve"]], [["w=日本"], ["w=Über", "p=NN"]]]
    y = [["A", "B"], ["B", "A"]]
    (tmp_path / "train.txt").write_text(
        "".join("".join("%s %s\n" % (label, " ".join(token)) for label, token in zip(labels, tokens)) + "\n"
                for tokens, labels in zip(X, y)), encoding="utf-8")
    crf = mirel.CRF(max_iterations=3).fit(X, y)
    crf.save(tmp_path / "ours.txt")
    run(FIT, "-i", "3", "train.txt", "model.txt", cwd=tmp_path)
    assert (tmp_path / "ours.txt").read_bytes() == (tmp_path / "model.txt").read_bytes()


def test_options_reach_the_trainer(train, tmp_path):
    # Options in words against their letters: L1 with a compact model, no edge features.
    crf = mirel.CRF(max_iterations=4, l1=0.5, compact=True, penalty="none", edge_features=False)
    crf.fit(*train)
    crf.save(tmp_path / "ours.txt")
    run(FIT, "-i", "4", "--l1", "0.5", "--compact", "-o", "0", "-b", "0",
        os.path.join(EXAMPLES, "train.txt"), "model.txt", cwd=tmp_path)
    assert (tmp_path / "ours.txt").read_bytes() == (tmp_path / "model.txt").read_bytes()

    # A warm start from that model, given as a fitted CRF.
    mirel.CRF(max_iterations=3, init_model=crf).fit(*train).save(tmp_path / "warm.txt")
    run(FIT, "-i", "3", "--init", "model.txt", os.path.join(EXAMPLES, "train.txt"), "warm_fit.txt", cwd=tmp_path)
    assert (tmp_path / "warm.txt").read_bytes() == (tmp_path / "warm_fit.txt").read_bytes()


@pytest.mark.parametrize("level", ["0", "2"])
def test_debug_level_prints_the_programs_lines(train, tmp_path, capfdbinary, level):
    # verbose prints Mirel_fit's training lines at its -u level (timings masked).
    capfdbinary.readouterr()
    mirel.CRF(max_iterations=2, verbose=True, debug_level=int(level)).fit(*train)
    ours = capfdbinary.readouterr().out
    programs = subprocess.run([FIT, "-i", "2", "-u", level, os.path.join(EXAMPLES, "train.txt"), "model.txt"],
                              cwd=tmp_path, check=True, capture_output=True).stdout
    masked = lambda text: re.sub(rb"\d+ ?(ms|seconds)", rb"N \1", text)
    assert (b"Iteration: 1" in ours) == (level != "0")
    assert masked(ours) in masked(programs)


def test_dict_tokens_train_the_same_model(train, fitted):
    X, y = train
    as_dicts = [[{predicate: 1 for predicate in token} for token in sequence] for sequence in X]
    crf = mirel.CRF(max_iterations=5).fit(as_dicts, y)
    assert crf.__getstate__()["model"] == fitted.__getstate__()["model"]


def test_pickle_and_file_round_trips(fitted, test, tmp_path):
    expected = fitted.predict(test[0])
    copy = pickle.loads(pickle.dumps(fitted))
    assert copy.get_params() == fitted.get_params()
    assert copy.predict(test[0]) == expected
    fitted.save(tmp_path / "model.txt")
    loaded = mirel.CRF.load(tmp_path / "model.txt")
    assert loaded.predict(test[0]) == expected
    assert loaded.score(*test) == fitted.score(*test) > 0.8
    assert pickle.loads(pickle.dumps(mirel.CRF())).get_params() == mirel.CRF().get_params()


def test_threads_tagging_one_model_agree(fitted, test):
    expected = fitted.predict(test[0])
    results = [None] * 8

    def work(i):
        results[i] = fitted.predict(test[0])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(result == expected for result in results)


def test_params_follow_the_estimator_protocol():
    crf = mirel.CRF(variance=3.0)
    assert crf.get_params()["variance"] == 3.0
    assert crf.set_params(threads=4) is crf
    assert mirel.CRF(**crf.get_params()).get_params() == crf.get_params()


def test_callback_sees_cycles_and_stops_keeping_the_last_model(train):
    seen = []

    def stop_after_two(figures):
        seen.append(figures["cycle"])
        return figures["cycle"] < 2

    stopped = mirel.CRF(max_iterations=6).fit(*train, callback=stop_after_two)
    assert seen == [1, 2]
    two = mirel.CRF(max_iterations=2).fit(*train)
    assert stopped.__getstate__()["model"] == two.__getstate__()["model"]

    def interrupt_in_two(figures):
        if figures["cycle"] == 2:
            os.kill(os.getpid(), signal.SIGINT)

    interrupted = mirel.CRF(max_iterations=6)
    with pytest.raises(KeyboardInterrupt):
        interrupted.fit(*train, callback=interrupt_in_two)
    assert interrupted.__getstate__()["model"] == two.__getstate__()["model"]


def test_dev_set_is_evaluated_each_cycle(train, test):
    accuracies = []
    mirel.CRF(max_iterations=3).fit(*train, X_dev=test[0], y_dev=test[1],
                                    callback=lambda f: accuracies.append(f["dev_accuracy"]))
    assert len(accuracies) == 3 and all(0 <= a <= 1 for a in accuracies)


@pytest.mark.parametrize(
    "X, y, error, words",
    [
        ("abc", [["A"]], TypeError, "must be a list"),
        ([["a"]], [["A"]], TypeError, "token 0 of sequence 0 must be a list of str or a dict"),
        ([[[1]]], [["A"]], TypeError, "must be a str, not int"),
        ([[["a"]]], [[7]], TypeError, "the label of sequence 0, token 0 must be a str"),
        ([[["a"], ["b"]]], [["A"]], ValueError, "sequence 0 of X has 2 tokens but y gives 1 labels"),
        ([[["a"]], [["b"]]], [["A"]], ValueError, "X has 2 sequences but y has 1"),
        ([], [], ValueError, "No training data"),
        ([[]], [[]], ValueError, "sequence 0 of X is empty"),
        ([[{"a": 2}]], [["A"]], ValueError, "only 1 is supported"),
        ([[["a b"]]], [["A"]], ValueError, "white space"),
    ],
)
def test_bad_training_input_raises(X, y, error, words):
    with pytest.raises(error, match=words):
        mirel.CRF(max_iterations=1).fit(X, y)


@pytest.mark.parametrize(
    "X, error, words",
    [
        ("abc", TypeError, "X must be a list, not str"),
        ([[["a"]], 5], TypeError, "sequence 1 of X must be a list, not int"),
        ([[["a"], "b"]], TypeError, "token 1 of sequence 0 must be a list of str or a dict"),
        ([[[b"a"]]], TypeError, "must be a str, not bytes"),
        ([[["\ud800"]]], UnicodeEncodeError, "surrogate"),
        ([[{"a": 0}]], ValueError, "only 1 is supported"),
    ],
)
def test_bad_tagging_input_raises(fitted, X, error, words):
    for method in (fitted.predict, fitted.predict_marginals):
        with pytest.raises(error, match=words):
            method(X)


def test_dev_sets_and_scores_that_do_not_fit_raise(train, fitted):
    X, y = train
    with pytest.raises(ValueError, match="X_dev and y_dev come together"):
        mirel.CRF(max_iterations=1).fit(X, y, X_dev=X)
    with pytest.raises(ValueError, match="X has 2 sequences but y has 1"):
        fitted.score(X[:2], y[:1])
    with pytest.raises(ValueError, match="sequence 0 has 1 tokens but 2 labels"):
        fitted.score([[["a"]]], [["A", "B"]])


def test_bad_options_and_models_raise(tmp_path, fitted):
    with pytest.raises(TypeError, match="unknown option varience"):
        mirel.CRF(varience=1)
    with pytest.raises(TypeError, match="option threads='many' has the wrong type"):
        mirel.CRF(threads="many").fit([[["a"]]], [["A"]])
    with pytest.raises(ValueError, match="penalty must be"):
        mirel.CRF(penalty="l3").fit([[["a"]]], [["A"]])
    with pytest.raises(ValueError, match="no model yet"):
        mirel.CRF().predict([[["a"]]])
    good = fitted.__getstate__()["model"]
    lines = good.split(b"\n")
    lines[29] = lines[29].rsplit(b" ", 1)[0] + b" 1.2.3"
    damaged = tmp_path / "damaged.txt"
    damaged.write_bytes(b"\n".join(lines))
    with pytest.raises(mirel.MirelError, match="damaged.txt, line 30: the weight 1.2.3 is not a number"):
        mirel.CRF.load(damaged)
    state = fitted.__getstate__()
    state["model"] = good[: good.index(b"\ne_") + 1]
    with pytest.raises(mirel.MirelError, match=r"\(model bytes\): no feature line"):
        mirel.CRF().__setstate__(state)


def test_marginals_are_mirel_tags(fitted, test, tmp_path):
    fitted.save(tmp_path / "model.txt")
    run(TAG, "--all-marginals", os.path.join(EXAMPLES, "test.txt"), "model.txt", "pred.txt", cwd=tmp_path)
    expected = [line for line in (tmp_path / "pred.txt").read_text().splitlines() if line and line[0] != "#"]
    ours = []
    for labels, marginals in zip(fitted.predict(test[0]), fitted.predict_marginals(test[0])):
        for label, token in zip(labels, marginals):
            ours.append(label + "".join("\t%s:%.6f" % item for item in token.items()))
    assert ours == expected


TEMPLATE = os.path.join(SOURCE, "templates", "chunking.txt")
TRAIN_COLUMNS = os.path.join(EXAMPLES, "train_columns.txt")
TEST_COLUMNS = os.path.join(EXAMPLES, "test_columns.txt")


@pytest.fixture(scope="module")
def column_fitted():
    return mirel.CRF(template=TEMPLATE, max_iterations=5).fit_columns(TRAIN_COLUMNS)


def tagged_labels(path):
    """The last field of each token line of a prediction file: the predicted label."""
    return [line.split(" ")[-1] for line in open(path).read().splitlines() if line]


def test_column_model_file_and_labels_are_the_programs(column_fitted, tmp_path):
    column_fitted.save(tmp_path / "ours.txt")
    run(FIT, "-i", "5", "--template", TEMPLATE, TRAIN_COLUMNS, "model.txt", cwd=tmp_path)
    assert (tmp_path / "ours.txt").read_bytes() == (tmp_path / "model.txt").read_bytes()

    run(TAG, TEST_COLUMNS, "model.txt", "pred.txt", cwd=tmp_path)
    # The column text itself this time, not its path.
    predicted = column_fitted.predict_columns(open(TEST_COLUMNS).read())
    assert len(predicted) == 300
    assert [label for sentence in predicted for label in sentence] == tagged_labels(tmp_path / "pred.txt")
    # The same text without its label field.
    unlabelled = "".join(line.rsplit(" ", 1)[0] + "\n" if line.strip() else "\n"
                         for line in open(TEST_COLUMNS).read().splitlines())
    assert column_fitted.predict_columns(unlabelled, labelled=False) == predicted


def test_column_dev_set_picks_the_programs_best_model(tmp_path):
    # The template as text, the dev set as a path object: the model of the
    # cycle that scored best on it, as --best-model keeps with -t (cycle 1
    # of 2 here: the second scores no higher, and its model differs).
    accuracies = []
    crf = mirel.CRF(template=open(TEMPLATE).read(), max_iterations=2, best_model=True)
    crf.fit_columns(TRAIN_COLUMNS, dev=pathlib.Path(TEST_COLUMNS),
                    callback=lambda f: accuracies.append(f["dev_accuracy"]))
    crf.save(tmp_path / "ours.txt")
    run(FIT, "-i", "2", "--best-model", "best.txt", "--template", TEMPLATE, "-t", TEST_COLUMNS,
        TRAIN_COLUMNS, "last.txt", cwd=tmp_path)
    assert (tmp_path / "ours.txt").read_bytes() == (tmp_path / "best.txt").read_bytes()
    assert (tmp_path / "best.txt").read_bytes() != (tmp_path / "last.txt").read_bytes()
    assert len(accuracies) == 2 and all(0 < a <= 1 for a in accuracies)


def test_column_model_round_trips_keep_its_template(column_fitted, tmp_path):
    expected = column_fitted.predict_columns(TEST_COLUMNS)
    copy = pickle.loads(pickle.dumps(column_fitted))
    assert copy.predict_columns(TEST_COLUMNS) == expected
    column_fitted.save(tmp_path / "model.txt")
    # Loaded with no template given: the model file carries it.
    assert mirel.CRF.load(tmp_path / "model.txt").predict_columns(TEST_COLUMNS) == expected


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda plain: plain.predict_columns("a x A\n"), mirel.MirelError, "The model has no template"),
        (lambda plain: mirel.CRF(template="Q0:%x[0,0]\n").fit_columns("a x A\n"), mirel.MirelError,
         r"Template file \(template\), line 1: expected"),
        (lambda plain: mirel.CRF(template="U0:%x[0,5]\n").fit_columns("a x A\n"), mirel.MirelError,
         "column 5 is not a field"),
        (lambda plain: mirel.CRF(template="U0:%x[0,0]\n").fit_columns("a x A\nb B\n"), mirel.MirelError,
         r"\(column text\), line 2: 2 fields, but the file's first token line has 3"),
        (lambda plain: mirel.CRF(template="no/such/template.txt").fit_columns("a x A\n"), FileNotFoundError,
         "no/such/template.txt"),
        (lambda plain: mirel.CRF(template=5).fit_columns("a x A\n"), TypeError,
         "template must be text .* or a file's path, not int"),
        (lambda plain: mirel.CRF().fit_columns("a x A\n"), ValueError, "fit_columns needs a feature template"),
        (lambda plain: mirel.CRF(template="U0:%x[0,0]\n").fit([[["a"]]], [["A"]]), ValueError,
         "it trains on column files, with fit_columns"),
    ],
)
def test_bad_column_input_raises(fitted, call, error, words):
    with pytest.raises(error, match=words):
        call(fitted)


def test_column_errors_name_the_files(column_fitted, tmp_path):
    files = {"good.txt": "a x A\nb y B\n", "ragged.txt": "a x A\nb B\n", "bad.tpl": "U0:%x[0,0]\nQ1:x\n",
             "wide.tpl": "U0:%x[0,5]\n", "unigram.tpl": "U0:%x[0,0]\n"}
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    path = {name: str(tmp_path / name) for name in files}
    cases = [
        (lambda: mirel.CRF(template=path["bad.tpl"]).fit_columns(path["good.txt"]),
         "Template file %s, line 2" % path["bad.tpl"]),
        (lambda: mirel.CRF(template=path["unigram.tpl"]).fit_columns(path["ragged.txt"]),
         "Data file %s, line 2" % path["ragged.txt"]),
        (lambda: mirel.CRF(template=path["unigram.tpl"]).fit_columns(path["good.txt"], dev=path["ragged.txt"]),
         "Data file %s, line 2" % path["ragged.txt"]),
        (lambda: mirel.CRF(template=path["wide.tpl"]).fit_columns(path["good.txt"]),
         "Template file %s, line 1: column 5 is not a field of data file %s" % (path["wide.tpl"], path["good.txt"])),
        (lambda: column_fitted.predict_columns(path["ragged.txt"]), "Data file %s, line 2" % path["ragged.txt"]),
        # Unlabelled text gives every field to the template, and no more.
        (lambda: column_fitted.predict_columns("He\nreckons\n", labelled=False),
         "column 1 is not a field of data file (column text), whose lines have 1 fields"),
    ]
    for call, words in cases:
        with pytest.raises(mirel.MirelError, match=re.escape(words)):
            call()
