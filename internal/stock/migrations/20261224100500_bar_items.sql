-- why: in a network the item row is the network's directory, while whether this bar keeps a
-- supply's balance and where it books its cost are the bar's own; no row means stocked and no
-- article. A supply not stocked needs the article its receipt note charges the cost to.
create table stock.bar_items (
  item_id uuid primary key references stock.items (id),
  stocked boolean not null,
  article text,
  constraint bar_items_article check (stocked or article is not null)
);
