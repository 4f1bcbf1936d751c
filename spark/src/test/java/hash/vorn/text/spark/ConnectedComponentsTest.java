package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class ConnectedComponentsTest {
  /** On the cluster (no pairs on the driver) and on the driver. */
  @ParameterizedTest(name = "at most {0} pairs on the driver")
  @ValueSource(longs = {0, 1000})
  void labelsEveryDocumentWithTheSmallestIdOfItsComponent(long onDriver) {
    List<Row> pairs = new ArrayList<>();
    // A chain whose smallest id sits at the far end: labels must travel its whole length.
    for (int i = 0; i < 20; i++) {
      pairs.add(RowFactory.create(String.format("c%02d", i), String.format("c%02d", i + 1), 1.0));
    }
    pairs.add(RowFactory.create("c20", "a-chain", 1.0));
    // A triangle, a star around a large id, and a lone pair.
    pairs.add(RowFactory.create("t1", "t2", 1.0));
    pairs.add(RowFactory.create("t2", "t3", 1.0));
    pairs.add(RowFactory.create("t1", "t3", 1.0));
    for (String leaf : List.of("s1", "s2", "s3")) {
      pairs.add(RowFactory.create("s9", leaf, 1.0));
    }
    pairs.add(RowFactory.create("p2", "p1", 1.0));

    Dataset<Row> input = LocalSpark.session().createDataFrame(pairs, NearDuplicateSearch.PAIRS);
    Dataset<Row> labelled =
        ConnectedComponents.labels(input, pairs.size(), onDriver).cache();
    Map<String, String> labels = new TreeMap<>();
    for (Row row : labelled.collectAsList()) {
      labels.put(row.getString(0), row.getString(1));
    }

    Map<String, String> expected = new TreeMap<>();
    for (int i = 0; i <= 20; i++) {
      expected.put(String.format("c%02d", i), "a-chain");
    }
    expected.put("a-chain", "a-chain");
    for (String t : List.of("t1", "t2", "t3")) {
      expected.put(t, "t1");
    }
    for (String s : List.of("s1", "s2", "s3", "s9")) {
      expected.put(s, "s1");
    }
    expected.put("p1", "p1");
    expected.put("p2", "p1");
    assertEquals(expected, labels);

    List<Row> clusters = ConnectedComponents.clusters(labelled).orderBy("cluster").collectAsList();
    assertEquals(4, clusters.size());
    assertEquals(List.of("s1", "s2", "s3", "s9"), clusters.get(2).getList(2));
    assertEquals(4L, clusters.get(2).getLong(1));
  }
}
