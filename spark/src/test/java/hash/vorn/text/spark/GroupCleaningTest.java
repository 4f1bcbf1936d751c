package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.junit.jupiter.api.Test;

class GroupCleaningTest {
  /**
   * Near-duplicates share most of their buckets: a link met in several bands must come out once, or
   * a large group's links outgrow what the driver joins up. None may be lost either.
   */
  @Test
  void linksEachMemberToItsBucketsSmallestIdOnce() {
    List<Row> keys = new ArrayList<>();
    // a and b agree in bands 0 to 2, e joins them in band 1 and c in band 2, b and c agree alone in
    // band 3, and d shares no bucket.
    for (int band = 0; band < 3; band++) {
      keys.add(key(band, 1, "b"));
      keys.add(key(band, 1, "a"));
    }
    keys.add(key(2, 1, "c"));
    keys.add(key(3, 7, "c"));
    keys.add(key(3, 7, "b"));
    keys.add(key(3, 1, "a"));
    keys.add(key(0, 5, "d"));
    keys.add(key(1, 1, "e"));

    List<String> links = new ArrayList<>();
    for (Row link :
        GroupCleaning.links(
                LocalSpark.session().createDataFrame(keys, NearDuplicateSearch.BAND_KEYS))
            .collectAsList()) {
      links.add(link.getString(0) + "-" + link.getString(1));
    }
    links.sort(null);
    assertEquals(List.of("a-b", "a-c", "a-e", "b-c"), links);
  }

  private static Row key(int band, long key, String id) {
    return RowFactory.create(band, key, id, new byte[8 * band], 0L);
  }
}
